#include "Game/Persistence/PreferencesFile.h"

#include "Game/Achievements/Achievements.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/GPS.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/AtomicFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Story/StoryManager.h"
#include "IO/Audio/SoundManager.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "IO/DataStream/FileStream.h"

#include "kzf/console/Console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int32_t kEndTag = 2989;
// A preferences file is a few hundred bytes.
constexpr int32_t kLargestFile = 1 << 20;

std::string g_versionText;
int32_t g_minorVersion = 0;
// How much of the file this run has read, for the file at g_readPath: a save writes back only
// what was read, so that quitting before the full read (or a save from a menu that comes
// first) does not put defaults over the player's settings. A file that was not there counts
// as read whole: there is nothing to lose.
enum class ReadState { kNothing, kEarlyPart, kWhole };
ReadState g_readState = ReadState::kNothing;
std::string g_readPath;
// The bytes after the early part, as the early read found them: written back unchanged until
// the full read has taken them.
std::vector<uint8_t> g_unreadRest;
int32_t g_missingAtStart = 0;
int32_t g_orientation = 1;

// Reads the file whole: 1 read, 0 empty, -1 missing (or beyond what a preferences file is).
int readFile(const char* name, std::vector<uint8_t>& bytes) {
    FileStream file(name, FileStream::kModeRead | FileStream::kModeDocuments);
    if (!file.IsOpen()) return -1;
    const int32_t size = file.GetSize();
    if (size <= 0) return 0;
    if (size > kLargestFile) {
        kzf::Println("%s: %d bytes is no preferences file", name, size);
        return 0;
    }
    bytes.resize(size_t(size));
    bytes.resize(size_t(std::max(file.Read(bytes.data(), size), 0)));
    return bytes.empty() ? 0 : 1;
}

// Rounded: 0.3 is 0.29999 as a float, and truncating lost a percent on every run.
int32_t volumePercent(float volume) {
    return int32_t(std::lround(volume * 100.0f));
}

ReadState readStateOf(const std::string& path) {
    return path == g_readPath ? g_readState : ReadState::kNothing;
}

void setReadState(const std::string& path, ReadState state, std::vector<uint8_t> rest = {}) {
    g_readPath = path;
    g_readState = state;
    g_unreadRest = std::move(rest);
}

} // namespace

const char* GetPreferencesFileName() {
    return "Varkon3.preferences";
}

const std::string& PreferencesVersionText() {
    return g_versionText;
}

void SetPreferencesVersionText(const std::string& text) {
    g_versionText = text;
}

int32_t PreferencesMinorVersion() {
    return g_minorVersion;
}

int32_t PreferencesMissingAtStart() {
    return g_missingAtStart;
}

void SetPreferencesMissingAtStart(int32_t value) {
    g_missingAtStart = value;
}

int32_t OrientationSetting() {
    return g_orientation;
}

void SetOrientationSetting(int32_t setting) {
    // STAND-IN for the application's orientation operation: the setting is kept until the
    // application frame applies it.
    g_orientation = setting;
}

bool PreferencesFile::Save(const char* name) {
    if (!name) return false;
    const std::string path = DocumentFilePath(name);
    ReadState read = readStateOf(path);
    if (read == ReadState::kNothing && !path.empty()) {
        if (Exists(name)) {
            kzf::Println("PreferencesFile::Save: %s has not been read yet; it is left as it is", name);
            return false;
        }
        read = ReadState::kWhole;
    }
    SoundManager* sound = SoundManager::GetInstance();
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    TextManager* text = TextManager::GetInstance();
    BufferStream buffer(3, 0);
    DataStream data(&buffer, 0);
    SetStream(&data);
    bool ok = true;
    auto putInt = [&](int32_t tag, int32_t value) {
        IntRecord r(tag, value);
        ok &= WriteRecord(r);
    };
    auto putBool = [&](int32_t tag, bool value) {
        BoolRecord r(tag, value);
        ok &= WriteRecord(r);
    };
    putInt(-1, kPersistenceVersion);
    putInt(0, text ? text->GetLanguageIndex() : 0);
    putInt(1, volumePercent(sound->getSfxVolume()));
    putInt(2, volumePercent(sound->getVoiceVolume()));
    putInt(3, volumePercent(sound->getMusicVolume()));
    putInt(4, g_orientation);
    putInt(5, g_orientation);
    if (read == ReadState::kEarlyPart) {
        // Only the early part has been read: the rest goes back as it was.
        ok &= g_unreadRest.empty() || data.Write(g_unreadRest.data(), int32_t(g_unreadRest.size())) == int32_t(g_unreadRest.size());
        SetStream(nullptr);
        if (!ok) {
            kzf::Println("PreferencesFile::Save: %s could not be built", name);
            return false;
        }
        return WriteDocumentFile(name, buffer.GetData(), size_t(data.Tell()));
    }
    putInt(6, menus->controlLayout);
    FloatRecord setting(7, menus->floatSetting);
    ok &= WriteRecord(setting);
    putInt(14, TiltCalibration());
    StringRecord playlist(10, sound->getUserPlaylistName(sound->getUserPlaylist()));
    ok &= WriteRecord(playlist);
    Achievements* achievements = Achievements::GetInstance();
    for (int32_t i = 0; i < achievements->GetAchievementCount(); ++i)
        if (achievements->IsUnlocked(i)) putInt(8, i);
    putBool(11, menus->flagA);
    putBool(12, menus->autoGps);
    putBool(13, menus->flagB);
    putBool(9, (StoryManager::GetInstance()->tutorialsEnabled & 1u) != 0);
    putInt(18, g_missingAtStart);
    putInt(kEndTag, menus->controlLayout);
    SetStream(nullptr);
    if (!ok) {
        kzf::Println("PreferencesFile::Save: %s could not be built", name);
        return false;
    }
    if (!WriteDocumentFile(name, buffer.GetData(), size_t(data.Tell()))) return false;
    setReadState(path, ReadState::kWhole);
    return true;
}

bool PreferencesFile::LoadEarly(const char* name) {
    std::vector<uint8_t> bytes;
    const int found = name ? readFile(name, bytes) : -1;
    const std::string path = name ? DocumentFilePath(name) : std::string();
    if (found < 0) {
        g_missingAtStart = 1;
        setReadState(path, ReadState::kWhole);
        return false;
    }
    if (found == 0) {
        setReadState(path, ReadState::kWhole);
        return false;
    }
    BufferStream buffer(1, int32_t(bytes.size()), bytes.data());
    DataStream data(&buffer, 0);
    SetStream(&data);
    bool ok = true;
    for (;;) {
        RecordHead head;
        if (!PeekRecord(head)) break;
        if (head.tag < -1 || head.tag > 5) {
            // No file of ours has anything else before the end of its early part.
            kzf::Println("PreferencesFile::LoadEarly: %s: tag %d before the end of the early part", name, head.tag);
            ok = false;
            break;
        }
        IntRecord r;
        ok = ReadRecord(r);
        if (!ok) break;
        if (r.tag == -1) {
            g_minorVersion = (r.value >> 16) & 0xFF;
        } else if (r.tag == 0) {
            const int32_t language = ForcedLanguageIndex() != kNoLanguage ? ForcedLanguageIndex() : r.value;
            if (TextManager* text = TextManager::GetInstance()) {
                text->SetLanguage(language);
                if (language >= 0 && language < int32_t(text->GetLanguages().size())) text->SetLanguageIndex(language);
            }
        } else if (r.tag >= 1 && r.tag <= 3) {
            SoundManager* sound = SoundManager::GetInstance();
            // Whole percentages of full volume: a damaged file must not set a gain far above
            // full volume or below silence.
            const int32_t percent = std::clamp(r.value, 0, 100);
            if (percent != r.value)
                kzf::Println("PreferencesFile::LoadEarly: %s: a volume of %d %% taken as %d %%", name, r.value, percent);
            const float volume = float(percent) * 0.01f;
            if (r.tag == 1) {
                sound->setSfxVolume(volume);
                sound->storeSfxVolume(volume);
            } else if (r.tag == 2) {
                sound->setVoiceVolume(volume);
                sound->storeVoiceVolume(volume);
            } else {
                sound->setMusicVolume(volume);
                sound->storeMusicVolume(volume);
            }
        } else if (r.tag == 4) {
            SetOrientationSetting(r.value >= 0 && r.value < 3 ? r.value : 1);
        } else if (r.tag == 5) {
            break;
        }
    }
    // The rest stays unread until the full read; a file read whole here has no rest. A file
    // read whole before keeps that state: its settings live in the game now.
    if (ok && readStateOf(path) != ReadState::kWhole) {
        const size_t at = size_t(std::max(data.Tell(), 0));
        if (at >= bytes.size())
            setReadState(path, ReadState::kWhole);
        else
            setReadState(path, ReadState::kEarlyPart, std::vector<uint8_t>(bytes.begin() + long(at), bytes.end()));
    }
    SetStream(nullptr);
    return ok;
}

bool PreferencesFile::Load(bool earlyFirst, const char* name) {
    if (earlyFirst && !LoadEarly(name)) return false;
    std::vector<uint8_t> bytes;
    const int found = name ? readFile(name, bytes) : -1;
    // Whatever the read finds, what the file held that could be read is in the game now.
    setReadState(name ? DocumentFilePath(name) : std::string(), ReadState::kWhole);
    if (found < 0) {
        g_missingAtStart = 1;
        return false;
    }
    if (found == 0) return false;
    BufferStream buffer(1, int32_t(bytes.size()), bytes.data());
    DataStream data(&buffer, 0);
    SetStream(&data);
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    bool ok = false;
    // The form of the tag-13 record follows this file's own version record, not the one the
    // early read saw (none on a first run, when this run wrote the file itself).
    int32_t minorVersion = 0;
    for (;;) {
        RecordHead head;
        if (!PeekRecord(head)) break;
        const int32_t tag = head.tag;
        bool whole = true;
        if (tag == 7) {
            FloatRecord r;
            if ((whole = ReadRecord(r))) menus->floatSetting = r.value;
        } else if (tag == 10) {
            StringRecord r;
            if ((whole = ReadRecord(r))) {
                SoundManager* sound = SoundManager::GetInstance();
                const int playlist = sound->findUserPlaylist(r.value);
                if (playlist >= 0) sound->setUserPlaylist(playlist);
            }
        } else if (tag == 11 || tag == 12 || tag == 9 || (tag == 13 && minorVersion != 0)) {
            BoolRecord r;
            if ((whole = ReadRecord(r))) {
                if (tag == 11) {
                    menus->flagA = r.value;
                } else if (tag == 12) {
                    menus->autoGps = r.value;
                    if (r.value)
                        GPS::GetInstance()->Activate(1);
                    else
                        GPS::GetInstance()->Deactivate(1);
                } else if (tag == 13) {
                    menus->flagB = r.value;
                } else {
                    uint32_t& word = StoryManager::GetInstance()->tutorialsEnabled;
                    word = r.value ? (word | 1u) : (word & ~1u);
                }
            }
        } else {
            IntRecord r;
            if ((whole = ReadRecord(r))) {
                if (tag == -1) {
                    minorVersion = g_minorVersion = (r.value >> 16) & 0xFF;
                    char text[32];
                    std::snprintf(text, sizeof text, "%d.%d.%d%c", (r.value >> 24) & 0xFF, (r.value >> 16) & 0xFF,
                                  (r.value >> 8) & 0xFF, char(r.value & 0xFF));
                    g_versionText = text;
                } else if (tag == 6) {
                    menus->ApplyControlLayout(r.value);
                } else if (tag == 14 || tag == 13) {
                    // An older file (minor version 0) keeps the calibration under tag 13.
                    TiltCalibration() = r.value;
                } else if (tag == 8) {
                    Achievements::GetInstance()->MarkUnlocked(r.value, false);
                } else if (tag == 18) {
                    g_missingAtStart = r.value;
                } else if (tag == kEndTag) {
                    ok = true;
                    break;
                }
            }
        }
        if (!whole) {
            kzf::Println("PreferencesFile::Load: %s: incomplete record of tag %d", name, tag);
            break;
        }
    }
    SetStream(nullptr);
    // Achievements restored from the file do not announce themselves.
    Achievements::GetInstance()->ClearPendingNotifications();
    return ok;
}

bool PreferencesFile::Exists(const char* name) {
    FileStream file(name, FileStream::kModeRead | FileStream::kModeDocuments);
    return file.IsOpen();
}

void PreferencesFile::Delete(const char* name) {
    if (!CheatsEnabled() || !name) return;
    FileStream::Delete(name, FileStream::kModeDocuments);
}
