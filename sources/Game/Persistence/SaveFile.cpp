/*
 * Writes and reads the two documents files of a saved game: progress, a run of tagged records
 * enciphered behind a plain header, and missions, similar records in the clear. Saving gathers
 * state from the game's managers into a memory buffer, closes it with an ENDX record and then
 * hands it to WriteDocumentFile. Loading has two passes: a parser turns the bytes into a list of
 * records, and once the whole file has passed, the loader applies that list in file order.
 * g_ownFiles links the two directions, because a save refuses to replace a file this run has
 * neither loaded nor written. The last part keeps a mission checkpoint in memory, apart from both
 * files.
 */
#include "Game/Persistence/SaveFile.h"

#include "Game/Achievements/Achievements.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/AtomicFile.h"
#include "Game/Persistence/OneTimeFlags.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/ParentMarker.h"
#include "Game/Varkon/Player.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/Varkon/GameObject/GameObject.h"
#include "Game/Varkon/GameObject/Parrot.h"
#include "Game/World/Item.h"
#include "Game/World/GameObjectManager.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "IO/DataStream/FileStream.h"
#include "Core/StandInCalls.h"
#include "Utils/DeviceUtils.h"

#include "kzf/console/Console.h"
#include "kzf/thread/Time.h"

#include <algorithm>
#include <zlib.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// --- tags ----------------------------------------------------------------------------------

constexpr int32_t FAOG = MakeTag("FAOG"), CASH = MakeTag("CASH"), ARMR = MakeTag("ARMR"), PPOS = MakeTag("PPOS"),
                  SKIP = MakeTag("SKIP"), LVL = MakeTag("LVL "), PCUS = MakeTag("PCUS"), PSKI = MakeTag("PSKI"),
                  OCLT = MakeTag("OCLT"), RCAR = MakeTag("RCAR"), ECAR = MakeTag("ECAR"), TCON = MakeTag("TCON"),
                  TWAN = MakeTag("TWAN"), MDON = MakeTag("MDON"), SMDN = MakeTag("SMDN"), RDON = MakeTag("RDON"),
                  STAT = MakeTag("STAT"), PEGO = MakeTag("PEGO"), CDIE = MakeTag("CDIE"), CBUS = MakeTag("CBUS"),
                  CFAL = MakeTag("CFAL"), PCON = MakeTag("PCON"), WLIM = MakeTag("WLIM"), TWEP = MakeTag("TWEP"),
                  TSAV = MakeTag("TSAV"), TCAM = MakeTag("TCAM"), TSNI = MakeTag("TSNI"), TMOT = MakeTag("TMOT"),
                  THEL = MakeTag("THEL"), TCOV = MakeTag("TCOV"), REVE = MakeTag("REVE"), WEPV = MakeTag("WEPV"),
                  AMMO = MakeTag("AMMO"), WEPN = MakeTag("WEPN"), WEQU = MakeTag("WEQU"), JUMP = MakeTag("JUMP"),
                  BCOL = MakeTag("BCOL"), CCOL = MakeTag("CCOL"), CACO = MakeTag("CACO"), PCOL = MakeTag("PCOL"),
                  PNID = MakeTag("PNID"), ARAB = MakeTag("ARAB"), NITR = MakeTag("NITR"), CSMB = MakeTag("CSMB"),
                  WAVE = MakeTag("WAVE"), ENDX = MakeTag("ENDX"), MEDK = MakeTag("MEDK"), TIME = MakeTag("TIME"),
                  USHP = MakeTag("USHP"), MMSK = MakeTag("MMSK"), RUSC = MakeTag("RUSC"), MINT = MakeTag("MINT"),
                  // The skill points the levels reached have given: a level set again gives them
                  // back. Files written before it lack the record and load with none earned.
                  ESKP = MakeTag("ESKP");

// Save enciphers from this offset on, while the readers start deciphering where the header record
// ended. The two must agree, so a change to the size of the header record has to change this
// number too.
constexpr int32_t kHeaderSize = 40;
// Save writes the buffer's whole length and not just the part the records fill, so this also sets
// how long the file of a small game is.
constexpr int32_t kInitialLength = 4096;
// A save is a few kilobytes: anything far larger is not one of ours.
constexpr int32_t kLargestFile = 16 << 20;
// Weapon ids of the first scheme: old id 1..28 -> weapon index.
constexpr int32_t kSchemeOneWeapons[28] = {1,  2,  3,  4,  5,  8,  9,  10, 11, 14, 15, 19, 22, 24,
                                           28, 29, 26, 32, 33, 35, 30, 36, 37, 38, 39, 40, 41, 42};
// Levels whose items are unlocked one by one on loading: far above any the game has, so that a
// damaged level cannot stall the load.
constexpr int32_t kHighestLevel = 999;

// The key that Save puts in the header and enciphers with. It is filled by MakeSaveKey, or by Load
// from the header of the file it applies.
uint8_t g_saveKey[16];
// Once true, MakeSaveKey leaves the key alone; Load sets it too, so that a key taken from a file
// is kept.
bool g_saveKeyMade = false;
// True while Load applies records, which lets code called from there tell a restored change from
// one made in play.
bool g_loadingSave = false;
// The taken bits of the three collectible lists and the parrots, from the last progress file applied.
std::vector<bool> g_takenBits[4];
// The reason the last load failed, empty after one whose file passed. Load and LoadMissions share
// it, so the later call overwrites the earlier one's reason.
std::string g_lastError;
// Null means the header's time comes from kzf::GetTimeUs().
int64_t (*g_clock)() = nullptr;

// A prop whose destroyed state the progress file keeps: a GameObject of a metatype with the
// prop family's bit; null for any other object.
GameObject* SavedProp(LevelObject* object) {
    // An object without a meta type is turned away before its mask is read.
    if (!object->metaType || !(object->metaType->kindMask.load(std::memory_order_relaxed) & (1ull << 3))) return nullptr;
    // The mask bit is a quick screen; this type check is what makes the cast valid.
    return IsOfType(object->GetTypeRecord(), &GameObject::kTypeRecord) ? static_cast<GameObject*>(object) : nullptr;
}

// A record of one of the progress file's kinds, made for its tag; null for a tag the file
// format does not have.
std::unique_ptr<PersistenceRecord> makeProgressRecord(int32_t tag) {
    // The class chosen here decides how the payload is read and what Load may cast the record to.
    // ENDX and -3 are absent because parseProgress handles them before it asks. A new tag needs a
    // case here as well as in Load: without it, a file that holds the tag is rejected as a whole.
    switch (tag) {
    case FAOG: case PEGO: case USHP: return std::make_unique<StringRecord>(tag);
    case ARMR: case STAT: return std::make_unique<IntPairRecord>(tag);
    case PPOS: return std::make_unique<PositionRecord>(tag);
    case PCUS: return std::make_unique<OutfitRecord>(tag);
    case PSKI: return std::make_unique<SkillsRecord>(tag);
    case REVE: return std::make_unique<BoolRecord>(tag);
    case AMMO: return std::make_unique<AmmoRecord>(tag);
    case WEPN: return std::make_unique<WeaponRecord>(tag);
    case WEQU: return std::make_unique<EquippedWeaponRecord>(tag);
    case JUMP: return std::make_unique<JumpRecord>(tag);
    case CASH: case SKIP: case LVL: case OCLT: case RCAR: case ECAR: case TCON: case TWAN: case MDON:
    case SMDN: case RDON: case CDIE: case CBUS: case CFAL: case PCON: case WLIM: case TWEP: case TSAV:
    case TCAM: case TSNI: case TMOT: case THEL: case TCOV: case WEPV: case BCOL: case CCOL: case CACO:
    case PCOL: case PNID: case ARAB: case NITR: case CSMB: case WAVE: case MEDK: case TIME: case ESKP: case -1:
        return std::make_unique<IntRecord>(tag);
    default: return nullptr;
    }
}

// Turns a tag into text for messages, top byte first: 0x46414F47 gives "FAOG". Negative tags are
// the headers and come out as numbers, such as "-3".
std::string tagText(int32_t tag) {
    if (tag < 0) return std::to_string(tag);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(uint32_t(tag) >> shift);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// Reads a documents file whole; false when it does not open.
bool readDocumentFile(const char* name, std::vector<uint8_t>& out, std::string& reason) {
    FileStream file(name, FileStream::kModeRead | FileStream::kModeDocuments);
    if (!file.IsOpen()) {
        reason = "not found";
        return false;
    }
    const int32_t size = file.GetSize();
    // Checked before the resize, so that a wrong size cannot ask for a huge block of memory. An
    // empty file passes here with no bytes, and the parsers turn it down with their own reason.
    if (size < 0 || size > kLargestFile) {
        reason = "size " + std::to_string(size) + " is not a save's";
        return false;
    }
    out.resize(size_t(size));
    if (size > 0 && file.Read(out.data(), size) != size) {
        reason = "short read";
        return false;
    }
    return true;
}

// The documents files this run may replace: those it loaded or wrote itself. Nothing loads the
// progress at start yet, so a file there holds a game the run's own state knows nothing of.
std::vector<std::string> g_ownFiles;

// Keeps the full path and not the name, so that two names leading to the same file count as one. A
// path already listed is not added again.
void ownFile(const char* name) {
    const std::string path = DocumentFilePath(name);
    if (!path.empty() && std::find(g_ownFiles.begin(), g_ownFiles.end(), path) == g_ownFiles.end())
        g_ownFiles.push_back(path);
}

// True when the run may write the file: it is the run's own, or there is none to lose.
bool mayReplace(const char* what, const char* name) {
    // The list is asked first, so the disk is touched only for a file this run does not know.
    const std::string path = DocumentFilePath(name);
    if (path.empty() || std::find(g_ownFiles.begin(), g_ownFiles.end(), path) != g_ownFiles.end()) return true;
    FileStream there(name, FileStream::kModeRead | FileStream::kModeDocuments);
    if (!there.IsOpen()) return true;
    kzf::Println("%s: %s holds a game this run has not loaded; it is left as it is", what, name);
    return false;
}

// The switch for both directions. When it is off, Save and SaveMissions refuse, and the loaders
// pass over those records whose handling asks for it.
bool enabled() {
    return IsDataSaveEnabled();
}

// The check of a whole file: the records it holds, in order, when it passed.
struct ParsedFile {
    // Owned here until the load ends. The loaders cast each one by its tag, relying on the parser
    // having made the matching class.
    std::vector<std::unique_ptr<PersistenceRecord>> records;
    // Set once a -3 header has been read; from then on the file must end with an ENDX record whose
    // hash matches.
    bool enciphered = false;
    // A copy of the key from the header, which Load makes the run's own key.
    uint8_t key[16] = {};
    bool hasHeader = false;
    // The header's kind: Save writes 1 and SaveMissions writes 2. A file without a header keeps 1,
    // which LoadMissions uses as the older way of naming scripts.
    int32_t format = 1;
};

// Walks a progress file (deciphering it in place after its header): known tags, complete
// records, and after a -3 header an ENDX whose hash matches. The reason goes to reason.
bool parseProgress(std::vector<uint8_t>& bytes, ParsedFile& parsed, std::string& reason) {
    if (bytes.empty()) {
        reason = "empty file";
        return false;
    }
    BufferStream buffer(1, int32_t(bytes.size()), bytes.data());
    DataStream data(&buffer, 0);
    Persistence reader;
    reader.SetStream(&data);
    for (;;) {
        // Taken before the record is read, because the ENDX check needs the offset where that
        // record begins.
        const int32_t at = data.Tell();
        RecordHead head;
        if (!reader.PeekRecord(head)) {
            if (parsed.enciphered) {
                reason = "no ENDX record";
                return false;
            }
            // An older file ends on a record boundary without ENDX.
            return true;
        }
        // Headers count only as the very first record. Of the three, -2 is refused, -3 starts the
        // deciphering, and -1 falls through to the common path below, where it is kept as an int
        // record.
        if (head.tag == -3 || head.tag == -2 || head.tag == -1) {
            if (at != 0) {
                reason = "header " + std::to_string(head.tag) + " at offset " + std::to_string(at);
                return false;
            }
            if (head.tag == -2) {
                reason = "older enciphered format (header -2)";
                return false;
            }
            if (head.tag == -3) {
                auto header = std::make_unique<FileHeaderRecord>();
                if (!reader.ReadRecord(*header)) {
                    reason = "incomplete header";
                    return false;
                }
                const int32_t from = data.Tell();
                // The cipher works on whole groups of 8 bytes, so a shorter tail is left out: of a
                // 100-byte file 60 bytes follow the header, 56 are deciphered and the last 4 stay
                // as they are.
                const int32_t length = (int32_t(bytes.size()) - from) & ~7;
                std::memcpy(parsed.key, header->bytes, sizeof parsed.key);
                // The cipher takes four words. Copying the bytes avoids any trouble with
                // alignment, and Save builds its words the same way.
                uint32_t key[4];
                std::memcpy(key, header->bytes, sizeof key);
                // The walk goes on over the same memory, so the next record read is already plain.
                // This covers the file to its end, further than Save enciphered; what that makes
                // of the bytes after ENDX does not matter, since the walk stops there.
                SaveDecipher(bytes.data() + from, length, key);
                parsed.enciphered = true;
                parsed.hasHeader = true;
                parsed.format = header->kind;
                parsed.records.push_back(std::move(header));
                continue;
            }
        }
        if (head.tag == ENDX) {
            auto endx = std::make_unique<IntRecord>(ENDX);
            if (!reader.ReadRecord(*endx)) {
                reason = "incomplete ENDX record";
                return false;
            }
            // Save hashes the plain bytes from the start of the file up to ENDX, so the comparison
            // has to come after deciphering and leave ENDX itself out. In a plain file the value
            // is not compared, which lets the stub that Delete writes pass with -1.
            if (parsed.enciphered && uint32_t(endx->value) != SaveHash(bytes.data(), at, 0)) {
                reason = "checksum mismatch";
                return false;
            }
            parsed.records.push_back(std::move(endx));
            // Ends the walk with bytes still left: the padding and the unused tail of the buffer
            // follow ENDX.
            return true;
        }
        std::unique_ptr<PersistenceRecord> record = makeProgressRecord(head.tag);
        // One unknown tag fails the whole file. Nothing has been applied at this point, so the
        // game in memory stays as it was.
        if (!record) {
            reason = "unknown tag " + tagText(head.tag) + " at offset " + std::to_string(at);
            return false;
        }
        if (!reader.ReadRecord(*record)) {
            reason = "incomplete " + tagText(head.tag) + " record at offset " + std::to_string(at);
            return false;
        }
        parsed.records.push_back(std::move(record));
    }
}

// Walks a mission file: an optional header, MMSK, RUSC and MINT records, ENDX. The current form
// (with its header) always ends with ENDX; an older file may end on any record boundary.
bool parseMissions(std::vector<uint8_t>& bytes, ParsedFile& parsed, std::string& reason) {
    if (bytes.empty()) {
        reason = "empty file";
        return false;
    }
    BufferStream buffer(1, int32_t(bytes.size()), bytes.data());
    DataStream data(&buffer, 0);
    Persistence reader;
    reader.SetStream(&data);
    for (;;) {
        const int32_t at = data.Tell();
        RecordHead head;
        if (!reader.PeekRecord(head)) {
            // A missing ENDX is the sign of a file cut off on a record boundary. It can be told
            // only for files with a header, since older ones may end that way.
            if (!parsed.hasHeader) return true;
            reason = "no ENDX record";
            return false;
        }
        // Stays null for a tag that does not belong here. That includes a -3 anywhere but at
        // offset 0, which is then reported as an unknown tag.
        std::unique_ptr<PersistenceRecord> record;
        if (head.tag == -3 && at == 0)
            record = std::make_unique<FileHeaderRecord>();
        else if (head.tag == MMSK || head.tag == RUSC)
            record = std::make_unique<IntPairRecord>(head.tag);
        else if (head.tag == MINT || head.tag == ENDX)
            record = std::make_unique<IntRecord>(head.tag);
        if (!record) {
            reason = "unknown tag " + tagText(head.tag) + " at offset " + std::to_string(at);
            return false;
        }
        if (!reader.ReadRecord(*record)) {
            reason = "incomplete " + tagText(head.tag) + " record at offset " + std::to_string(at);
            return false;
        }
        if (head.tag == -3) {
            parsed.hasHeader = true;
            // The cast holds because a FileHeaderRecord was made for exactly this tag above.
            parsed.format = static_cast<FileHeaderRecord&>(*record).kind;
        }
        parsed.records.push_back(std::move(record));
        if (head.tag == ENDX) return true;
    }
}

// For files that were read in full but failed their parser. A file that could not be opened or
// read does not come here: the loaders report it themselves and leave it in place.
void reject(const char* what, const char* name, const std::string& reason) {
    g_lastError = reason;
    kzf::Println("%s: %s rejected: %s", what, name, reason.c_str());
    SetDamagedDocumentFileAside(name);
}

// The cast is not checked, so this may be used only for tags that the parsers make an IntRecord
// for; ARMR, for one, is a pair and must not go through here.
int32_t asInt(const PersistenceRecord& r) {
    return static_cast<const IntRecord&>(r).value;
}

} // namespace

// --- record kinds ------------------------------------------------------------------------------

bool PositionRecord::ReadPayload(DataStream& s) {
    // Fields carry no names in the file. Each reader below must take them in the order and width
    // that its writer puts them down, and a change to one side needs the same change on the other.
    x = s.ReadFloat();
    y = s.ReadFloat();
    z = s.ReadFloat();
    return true;
}

void PositionRecord::WritePayload(DataStream& s) {
    s.WriteFloat(x);
    s.WriteFloat(y);
    s.WriteFloat(z);
}

// The three values are text ids of item names, not shop item ids; Save writes -1 for a slot with
// no item.
bool OutfitRecord::ReadPayload(DataStream& s) {
    a = s.ReadInt();
    b = s.ReadInt();
    c = s.ReadInt();
    return true;
}

void OutfitRecord::WritePayload(DataStream& s) {
    s.WriteInt(a);
    s.WriteInt(b);
    s.WriteInt(c);
}

bool SkillsRecord::ReadPayload(DataStream& s) {
    reputation = s.ReadInt();
    upgradePoints = s.ReadInt();
    heal = s.ReadInt();
    strength = s.ReadInt();
    driving = s.ReadInt();
    shooting = s.ReadInt();
    return true;
}

void SkillsRecord::WritePayload(DataStream& s) {
    // This list is the order in the file. Load buys the skills in another order, which does no
    // harm because it goes by name.
    for (int32_t v : {reputation, upgradePoints, heal, strength, driving, shooting}) s.WriteInt(v);
}

// The zero field holds a place in the layout: Save leaves it at its default and Load does not look
// at it, but dropping it would shift count.
bool AmmoRecord::ReadPayload(DataStream& s) {
    type = s.ReadInt();
    zero = s.ReadInt();
    count = s.ReadInt();
    return true;
}

void AmmoRecord::WritePayload(DataStream& s) {
    s.WriteInt(type);
    s.WriteInt(zero);
    s.WriteInt(count);
}

// The id is either a hash of the weapon or, in older files, a number from 1 to 28. The record
// cannot tell which; Load knows from the WEPV record before it.
bool WeaponRecord::ReadPayload(DataStream& s) {
    id = s.ReadInt();
    clipSize = s.ReadInt();
    rounds = s.ReadInt();
    zero = s.ReadInt();
    locked = uint8_t(s.ReadByte());
    return true;
}

void WeaponRecord::WritePayload(DataStream& s) {
    s.WriteInt(id);
    s.WriteInt(clipSize);
    s.WriteInt(rounds);
    s.WriteInt(zero);
    s.WriteByte(int8_t(locked));
}

bool EquippedWeaponRecord::ReadPayload(DataStream& s) {
    id = s.ReadInt();
    equipped = uint8_t(s.ReadByte());
    inHand = uint8_t(s.ReadByte());
    return true;
}

void EquippedWeaponRecord::WritePayload(DataStream& s) {
    s.WriteInt(id);
    s.WriteByte(int8_t(equipped));
    s.WriteByte(int8_t(inHand));
}

bool JumpRecord::ReadPayload(DataStream& s) {
    index = s.ReadInt();
    done = uint8_t(s.ReadByte());
    return true;
}

void JumpRecord::WritePayload(DataStream& s) {
    s.WriteInt(index);
    s.WriteByte(int8_t(done));
}

// --- names and globals --------------------------------------------------------------------------

const char* GetSaveFileName() {
    return "Varkon3.sav";
}

const char* GetMissionsSaveFileName() {
    return "Missions.sav";
}

// Both files have to open; neither is checked any further. After both have been deleted the
// progress file may remain as a stub, and it is the missing mission file that makes the answer
// false.
bool HasSavedGame() {
    const uint32_t mode = FileStream::kModeRead | FileStream::kModeDocuments;
    FileStream progress(GetSaveFileName(), mode);
    FileStream missions(GetMissionsSaveFileName(), mode);
    return progress.IsOpen() && missions.IsOpen();
}

const uint8_t* SaveKey() {
    return g_saveKey;
}

// Every SaveFile constructor calls this, but only the first call draws a key. Files from other
// runs can still be read, because each carries its own key in its header.
void MakeSaveKey() {
    if (g_saveKeyMade) return;
    g_saveKeyMade = true;
    for (uint8_t& b : g_saveKey) b = uint8_t(std::rand() & 0xFF);
}

bool IsLoadingSave() {
    return g_loadingSave;
}

// The reference is to the shared text, so the next load changes what it shows; copy it to keep it.
const std::string& SaveFile::GetLastError() {
    return g_lastError;
}

// Passing null goes back to the default clock.
void SaveFile::SetClock(int64_t (*nowUs)()) {
    g_clock = nowUs;
}

SaveFile::SaveFile() {
    MakeSaveKey();
}

// --- saving ----------------------------------------------------------------------------------

bool IsSavedCollectibleTaken(int32_t list, int32_t index) {
    // Lists 0 to 2 are the items and 3 the parrots. The index is the position among that list's
    // records in the file, and anything beyond them, or asked before a load, counts as not taken.
    if (list < 0 || list > 3 || index < 0) return false;
    const std::vector<bool>& bits = g_takenBits[list];
    return size_t(index) < bits.size() && bits[size_t(index)];
}

bool SaveFile::Save(const char* name) {
    if (!enabled() || !name || !mayReplace("SaveFile::Save", name)) return false;

    // The identifier is carried over from the file on disk, so it has to be fetched before that
    // file is replaced.
    StringRecord identifier(FAOG);
    if (!FindIdentifier(identifier)) identifier.value = Md5Text("");

    BufferStream buffer(3, kInitialLength);
    // What lies after the padded range is never read; zeros rather than whatever the heap held.
    std::memset(buffer.GetData(), 0, size_t(buffer.GetLength()));
    DataStream data(&buffer, 0);
    SetStream(&data);

    FileHeaderRecord header;
    header.version = kPersistenceVersion;
    header.kind = 1;
    header.value = g_clock ? g_clock() : kzf::GetTimeUs();
    // The header stays plain, so a reader can take the key from here before it deciphers the rest.
    std::memcpy(header.bytes, g_saveKey, sizeof g_saveKey);
    bool ok = WriteRecord(header);

    auto putInt = [&](int32_t tag, int32_t value) {
        IntRecord r(tag, value);
        // Failures add up in ok instead of ending the save at once. One failed record is enough to
        // keep the buffer from reaching the disk.
        ok &= WriteRecord(r);
    };
    auto putFlag = [&](int32_t tag, bool value) { putInt(tag, value ? 1 : 0); };

    PlayerStandIn* player = Player::GetInstance();
    // While the level has a player, its career is what the file keeps.
    if (const Player* current = Player::GetCurrent()) {
        // The records below are filled from player, so the live player's values are copied into it
        // first. Without a live player it keeps what it last held.
        player->cash = current->getCash();
        player->level = current->getLevel();
        player->respectPoints = current->getRespect();
        player->earnedSkillPoints = current->m_earnedSkillPoints;
        // The fraction is cut off: 57.9 is saved as 57.
        player->armor = int32_t(current->m_armor);
        player->nitroPurchases = current->m_nitroCharges;
        for (int32_t k = 0; k < Player::kPowerCount; ++k)
            if (const PlayerPower* power = current->getPower(k)) player->consumables[k] = power->charges;
        const quarra::vector3d at = current->GetPosition();
        player->position[0] = at.X;
        player->position[1] = at.Y;
        player->position[2] = at.Z;
    }
    Mission* mission = StoryManager::GetInstance()->GetMission();
    StoryManager* story = StoryManager::GetInstance();
    ShopManager* shop = ShopManager::GetInstance();
    Upgrades* upgrades = Upgrades::GetInstance();
    OneTimeFlags& flags = GetOneTimeFlags();
    WeaponManager* weapons = WeaponManager::GetInstance();

    // Kept ahead of the other records because FindIdentifier steps over everything but PEGO as an
    // int record, and so could not get past a position or a pair.
    ok &= WriteRecord(identifier);                                               // 1
    putInt(CASH, player->cash);                                                  // 2
    // The first value is always 0; Load takes only the second.
    IntPairRecord armour(ARMR, 0, player->armor);                                // 3
    ok &= WriteRecord(armour);
    PositionRecord position(PPOS);                                               // 4
    position.x = player->position[0];
    position.y = player->position[1];
    position.z = player->position[2];
    ok &= WriteRecord(position);
    putInt(SKIP, mission->skipsLeft);                                           // 5
    putInt(LVL, player->level);                                                  // 6
    OutfitRecord outfit(PCUS);                                                   // 7
    int32_t worn[3];
    for (int i = 0; i < 3; ++i) {
        const ShopItem* item = shop->FindItem(OutfitManager::GetInstance()->worn[i]);
        // The id of the name is stored, since Load finds the item again through the text of its
        // name. An empty slot gives -1.
        worn[i] = item ? item->nameId : -1;
    }
    outfit.a = worn[0];
    outfit.b = worn[1];
    outfit.c = worn[2];
    ok &= WriteRecord(outfit);
    SkillsRecord skills(PSKI);                                                   // 8
    skills.reputation = player->respectPoints;
    skills.upgradePoints = upgrades->points;
    skills.heal = upgrades->GetSkill("heal");
    skills.strength = upgrades->GetSkill("strength");
    skills.driving = upgrades->GetSkill("driving");
    skills.shooting = upgrades->GetSkill("shooting");
    ok &= WriteRecord(skills);
    // Owned items alone get a record, so the absence of one is all that tells an item is not
    // owned. The rentals below work the same way.
    for (const auto& list : shop->clothes)                                       // 9
        for (const ShopItem& item : list)
            if (item.owned) putInt(OCLT, item.id);
    for (const ShopItem& item : shop->rentals)                                   // 10
        if (item.owned) putInt(RCAR, item.id);
    // At most one held rental for each of the kinds 1 to 3; a negative answer means none is held,
    // and no record is written.
    for (int32_t kind = 1; kind <= 3; ++kind)                                    // 11
        if (shop->GetHeldRentalOfKind(kind) >= 0) putInt(ECAR, shop->GetHeldRentalOfKind(kind));
    putFlag(TCON, flags.scriptControls);                                         // 12
    putFlag(TWAN, flags.wantedLevel);                                            // 13
    putInt(MDON, mission->mainMissionsDone);                                     // 14
    putInt(SMDN, mission->sideMissionsDone);                                     // 15
    putInt(RDON, story->GetRace().racesDone);                                    // 16
    Achievements* achievements = Achievements::GetInstance();                    // 17
    for (int32_t i = 0; i < achievements->GetStatisticCount(); ++i) {
        // A statistic is known by its position alone, so the order of the statistics is part of
        // the format: one inserted in the middle would receive its neighbour's count on loading.
        IntPairRecord stat(STAT, i, achievements->GetCounter(i));
        ok &= WriteRecord(stat);
    }
    GameObjectManager* objects = GameObjectManager::GetInstance();              // 18
    for (int32_t list : {0, 1, 2})
        for (LevelObject* o = objects->GetListHead(list); o; o = o->next) {
            const GameObject* prop = SavedProp(o);
            // Needs both: the prop is destroyed and is marked to stay so. Others are left out and
            // load as intact.
            if (!prop || prop->GetDestroyedValue() == 0.0f || prop->GetKeepDestroyedValue() == 0.0f) continue;
            StringRecord name(PEGO, prop->name);
            ok &= WriteRecord(name);
        }
    putFlag(CDIE, flags.failDied);                                               // 19
    putFlag(CBUS, flags.failBusted);                                             // 20
    putFlag(CFAL, flags.failFailed);                                             // 21
    putInt(PCON, player->modelIndex);                                            // 22
    // Load passes over this record, so its value has no effect there.
    putInt(WLIM, 0);                                                             // 23
    putFlag(TWEP, flags.scriptWeapons);                                          // 24
    putFlag(TSAV, flags.failSave);                                               // 25
    putFlag(TCAM, flags.storyCamera);                                            // 26
    putFlag(TSNI, flags.storySniper);                                            // 27
    putFlag(TMOT, flags.motorbike);                                              // 28
    putFlag(THEL, flags.helicopter);                                             // 29
    putFlag(TCOV, flags.cover);                                                  // 30
    BoolRecord reveal(REVE, story->revealFlag);                                  // 31
    ok &= WriteRecord(reveal);
    // Must come before the WEPN records. Load starts out with scheme 1 and would otherwise take
    // the hashes below for old ids from 1 to 28.
    putInt(WEPV, 2);                                                             // 32
    for (int32_t type = 0; type < WeaponManager::kAmmoTypes; ++type) {           // 33
        AmmoRecord ammo(AMMO);
        ammo.type = type;
        ammo.count = weapons->GetAmmo(type, player->inventory);
        ok &= WriteRecord(ammo);
    }
    for (int32_t index = 1; index <= WeaponManager::kWeaponCount; ++index) {     // 34
        const Weapon* weapon = weapons->GetWeapon(index, player->inventory);
        if (!weapon) continue;
        WeaponRecord record(WEPN);
        // The hash does not depend on the weapon's place in the table, so the table can be
        // reordered without breaking files. Its 32 bits are kept as a signed int and cast back on
        // loading.
        record.id = int32_t(WeaponManager::GetWeaponHash(weapon));
        record.clipSize = weapon->clipSize;
        record.rounds = weapon->clip;
        record.locked = weapon->IsLocked() ? 1 : 0;
        ok &= WriteRecord(record);
    }
    const Weapon* current = weapons->GetCurrentWeapon(&player->inventory);
    // With no current weapon, index 1 counts as the one in hand, which is also what Load assumes
    // when no record says otherwise.
    const int32_t inHand = current ? current->weaponKind : 1;
    for (int32_t index = 1; index <= WeaponManager::kWeaponCount; ++index) {     // 35
        const Weapon* weapon = weapons->GetWeapon(index, player->inventory);
        // A locked weapon has its WEPN record but none here, as it can be neither equipped nor in
        // hand.
        if (!weapon || weapon->IsLocked()) continue;
        EquippedWeaponRecord record(WEQU);
        record.id = int32_t(WeaponManager::GetWeaponHash(weapon));
        record.equipped = WeaponManager::IsWeaponEquipped(index, player->inventory) ? 1 : 0;
        record.inHand = index == inHand ? 1 : 0;
        ok &= WriteRecord(record);
    }
    const JumpState& jumps = GetJumpState();
    for (int32_t i = 0; i < jumps.jumpCount; ++i) {                              // 36
        JumpRecord jump(JUMP);
        jump.index = i;
        jump.done = jumps.IsDone(i) ? 1 : 0;
        ok &= WriteRecord(jump);
    }
    // Each item is packed into one int: bit 0 is the taken state and the index starts at bit 4, so
    // a taken item with index 5 gives 81. Load uses bit 0 and goes by the order of the records,
    // not by the index.
    const int32_t itemTags[3] = {BCOL, CCOL, CACO};                             // 37-39
    for (int list = 0; list < 3; ++list)
        for (const Item* item : Item::GetCollectibles(list))
            putInt(itemTags[list], (item->collected ? 1 : 0) | int32_t(uint32_t(item->saveIndex) << 4));
    for (const Parrot* parrot : Parrot::GetParrots())                           // 40
        putInt(PCOL, (parrot->collected ? 1 : 0) | int32_t(uint32_t(parrot->collectibleIndex) << 4));
    putInt(PNID, player->nameId);                                                // 41
    putInt(ARAB, player->arab);                                                  // 42
    putInt(NITR, player->nitroPurchases);                                        // 43
    // The count sits in the upper 16 bits and the kind in the lower: 3 of kind 2 gives 196610.
    // Counts above 32767 would come back negative, because the upper half is read as signed.
    for (int32_t k = 0; k < 4; ++k)                                              // 44
        putInt(CSMB, int32_t(uint32_t(player->consumables[k]) << 16) + k);
    putInt(WAVE, story->bestWave);                                               // 45
    putInt(ESKP, player->earnedSkillPoints);
    // Taken before ENDX is written, so that the hash covers the header and all records but not its
    // own record. The parser compares over the same range.
    const int32_t end = data.Tell();                                             // 46
    // The buffer's address is asked for again at each use, since the buffer may have grown, and so
    // moved, while records were added.
    putInt(ENDX, int32_t(SaveHash(buffer.GetData(), end, 0)));

    // Counts the bytes to encipher and brings them to a multiple of 8: 1003 bytes get 5 more and
    // become 1008. The padding goes after ENDX, where no reader looks, and must be in place before
    // the enciphering.
    int32_t n = data.Tell() - kHeaderSize;
    const uint8_t pad = 0x01;
    while (ok && n % 8 != 0) {
        ok &= data.Write(&pad, 1) == 1;
        ++n;
    }
    // The stream is a local object, so the pointer to it is dropped before it goes out of scope.
    SetStream(nullptr);
    if (!ok) {
        kzf::Println("SaveFile::Save: %s could not be built", name);
        return false;
    }
    uint32_t key[4];
    std::memcpy(key, g_saveKey, sizeof key);
    // Comes last, after the hash, which has to be taken over plain bytes.
    SaveEncipher(buffer.GetData() + kHeaderSize, n, key);
    if (!WriteDocumentFile(name, buffer.GetData(), size_t(buffer.GetLength()))) return false;
    // Marked only after a successful write; from now on this run may replace the file again.
    ownFile(name);
    kzf::Println("SaveFile::Save: %s written", name);
    return true;
}

// Follows the same steps as Save but leaves the file plain, with no padding and no hash. Like
// Save, it reaches the disk only when every record went in.
bool SaveFile::SaveMissions(const char* name) {
    if (!enabled() || !name || !mayReplace("SaveFile::SaveMissions", name)) return false;
    BufferStream buffer(3, 0);
    DataStream data(&buffer, 0);
    SetStream(&data);
    bool ok = true;

    FileHeaderRecord header;
    header.version = kPersistenceVersion;
    // On loading, this number chooses how the script ids in the RUSC records are looked up, so it
    // has to go with the hashes written below.
    header.kind = 2;
    ok &= WriteRecord(header);
    const Mission* mission = StoryManager::GetInstance()->GetMission();
    for (int32_t i = 0; i < 8; ++i) {
        IntPairRecord value(MMSK, i, int32_t(mission->completedBits[size_t(i)]));
        ok &= WriteRecord(value);
    }
    ScriptManager* scripts = ScriptManager::GetInstance();
    for (int32_t i = 0; i < scripts->GetScriptCount(kStoryScript); ++i) {
        // Scripts without a mission are left out as well: only those that were under way for a
        // mission are started again on loading.
        const Script* script = scripts->GetScript(i, kStoryScript);
        // A finished script stands Idle until it is started again.
        if (script->state == kScriptIdle || script->GetMissionId() == -1) continue;
        IntPairRecord running(RUSC, int32_t(scripts->GetScriptNameHash(script)), script->ownerCharacter);
        ok &= WriteRecord(running);
    }
    // These records carry no index, so their order is their meaning. All have to be written,
    // defaults included, or the later ones would load into the wrong variables.
    for (int32_t value : scripts->vars) {
        IntRecord record(MINT, value);
        ok &= WriteRecord(record);
    }
    // Only marks the end; parseMissions does not look at the value.
    IntRecord end(ENDX, -1);
    ok &= WriteRecord(end);
    SetStream(nullptr);
    if (!ok) {
        kzf::Println("SaveFile::SaveMissions: %s could not be built", name);
        return false;
    }
    if (!WriteDocumentFile(name, buffer.GetData(), size_t(data.Tell()))) return false;
    ownFile(name);
    kzf::Println("SaveFile::SaveMissions: %s written", name);
    return true;
}

// --- loading ---------------------------------------------------------------------------------

bool SaveFile::Load(const char* name) {
    if (!name) return false;
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!readDocumentFile(name, bytes, reason)) {
        g_lastError = reason;
        kzf::Println("SaveFile::Load: %s %s", name, reason.c_str());
        return false;
    }
    ParsedFile parsed;
    // A failure here returns before any game state has changed, apart from the error text.
    if (!parseProgress(bytes, parsed, reason)) {
        reject("SaveFile::Load", name, reason);
        return false;
    }
    g_lastError.clear();
    // Having loaded this game, the run may now save over it.
    ownFile(name);

    // The file passed: apply it.
    g_loadingSave = true;
    const bool on = enabled();
    // Has to run before the first record, or it would undo what the records restore. With saving
    // off it is skipped, and the remaining records go on top of the current state.
    if (on) StoryManager::GetInstance()->ResetProgress(1, -1);
    std::vector<bool>* taken = g_takenBits;   // the three item lists, then the parrots
    // The records are appended one by one, so bits left over from an earlier load would shift all
    // the new ones.
    for (int list = 0; list < 4; ++list) taken[list].clear();
    // Remembered during the walk and applied after it, once all the weapons have been given.
    int32_t handIndex = 1;
    // Holds for files that have no WEPV record.
    int32_t scheme = 1;
    PlayerStandIn* player = Player::GetInstance();
    StoryManager* story = StoryManager::GetInstance();
    ShopManager* shop = ShopManager::GetInstance();
    OneTimeFlags& flags = GetOneTimeFlags();
    WeaponManager* weapons = WeaponManager::GetInstance();

    // Any value of 1 or more sets the flag, and anything lower clears it.
    auto setFlag = [&](bool& flag, const char* tag, const PersistenceRecord& r) {
        if (on) SetOneTimeFlag(flag, tag, asInt(r) >= 1);
    };
    // Keeps the two player objects in step; the live one exists only while a level has a player.
    auto setEarnedSkillPoints = [&](int32_t points) {
        player->earnedSkillPoints = points;
        if (Player* current = Player::GetCurrent()) current->m_earnedSkillPoints = points;
    };
    // An older file has no count of earned points: none of this run's are carried into its game.
    if (on) setEarnedSkillPoints(0);
    for (const auto& record : parsed.records) {
        const PersistenceRecord& r = *record;
        switch (r.tag) {
        case CASH:
            if (on) {
                // Both player objects are set, because the next Save copies the live player's cash
                // over the other's.
                player->setCash(asInt(r));
                if (Player* current = Player::GetCurrent()) current->m_cash = asInt(r);
            }
            break;
        case ARMR:
            if (on) player->setArmor(static_cast<const IntPairRecord&>(r).second);
            break;
        case PPOS:
            if (on) {
                const auto& p = static_cast<const PositionRecord&>(r);
                // Keeps a damaged position within 200000 of the origin on each axis: 250000
                // becomes 200000.
                auto limit = [](float v) { return v < -200000.0f ? -200000.0f : (v > 200000.0f ? 200000.0f : v); };
                const quarra::vector3d at(limit(p.x), limit(p.y), limit(p.z));
                player->setPosition(at.X, at.Y, at.Z);
                Player* current = Player::GetCurrent();
                if (current) current->SetPosition(at);
                // The position is set before the respawn, and the states are reset after it, on
                // the live player too if there is one.
                player->respawn(386, 1);
                player->resetState();
                if (current) current->resetState();
            }
            break;
        case SKIP: {
            story->GetMission()->AddSavedSkips(asInt(r));
            break;
        }
        case LVL: {
            const int32_t level = asInt(r);
            player->setLevel(level, true);
            if (Player* current = Player::GetCurrent()) current->setLevel(level, true);
            // A negative level has no items to unlock one by one and takes the start level's path
            // instead.
            if (level < 0) {
                story->ApplyStartLevel();
            } else {
                // What an earlier game revealed is hidden first; otherwise objects of levels above
                // the loaded one would stay visible.
                story->HideRevealedObjects();
                story->RefreshShopItems();
                if (level > kHighestLevel) kzf::Println("SaveFile::Load: level %d taken as %d", level, kHighestLevel);
                // Runs from 0 up to and including the level, so level 3 makes four rounds.
                for (int32_t l = 0; l <= std::min(level, kHighestLevel); ++l) {
                    story->UnlockLevelItems(l, 0);
                    story->RevealLevelObjects(l);
                }
            }
            break;
        }
        case PCUS:
            if (on) {
                const auto& o = static_cast<const OutfitRecord&>(r);
                TextManager* text = TextManager::GetInstance();
                // Each id is turned into its text, and the item is looked up by that name. Ids
                // without text and names no item has are passed over, leaving that slot alone.
                for (int32_t id : {o.a, o.b, o.c}) {
                    const std::string itemName = text ? text->GetString(id) : std::string();
                    if (itemName.empty()) continue;
                    if (ShopItem* item = OutfitManager::GetInstance()->FindShopItemByName(itemName))
                        OutfitManager::GetInstance()->Equip(item);
                }
            }
            break;
        case PSKI:
            if (on) {
                const auto& s = static_cast<const SkillsRecord&>(r);
                Upgrades* upgrades = Upgrades::GetInstance();
                // Resetting first makes the purchases below count from nothing instead of adding
                // to the skills of the game played before.
                upgrades->ResetAll();
                const std::pair<const char*, int32_t> bought[] = {
                    {"heal", s.heal}, {"strength", s.strength}, {"shooting", s.shooting}, {"driving", s.driving}};
                // Each call buys one level, so saved levels are bought again one at a time. The
                // cap keeps a damaged count from running on, and a negative count buys none.
                for (const auto& [skill, levels] : bought)
                    for (int32_t i = 0; i < std::min(levels, Upgrades::kMaxLevel); ++i) upgrades->BuyLevel(skill);
                // Added after the purchases, on top of what they left. The sum is done unsigned so
                // that a damaged value wraps around instead of overflowing a signed int, which C++
                // leaves undefined.
                upgrades->points = int32_t(uint32_t(upgrades->points) + uint32_t(s.upgradePoints));
                RecordStandInCall("Upgrades::AddPoints " + std::to_string(s.upgradePoints));
                player->setRespect(s.reputation);
                if (Player* current = Player::GetCurrent()) current->loadRespect(s.reputation);
                player->RecomputeUnlockCounts();
                // The file holds no health value, so a loaded player starts with full health.
                player->setHealth(player->maxHealth);
            }
            break;
        case OCLT:
            // An id the shop does not have gives null and is passed over.
            if (ShopItem* item = shop->FindItem(asInt(r))) shop->SetOwned(*item, true);
            break;
        case RCAR:
            if (ShopItem* item = shop->FindRental(asInt(r))) shop->SetOwned(*item, true);
            break;
        case ECAR: shop->GiveItem(asInt(r)); break;
        case TCON: setFlag(flags.scriptControls, "TCON", r); break;
        case TWAN: setFlag(flags.wantedLevel, "TWAN", r); break;
        case MDON: story->GetMission()->SetMainMissionsDone(asInt(r)); break;
        case SMDN: story->GetMission()->SetSideMissionsDone(asInt(r)); break;
        case RDON: story->SetRacesDone(asInt(r)); break;
        case STAT: {
            const auto& s = static_cast<const IntPairRecord&>(r);
            Achievements* achievements = Achievements::GetInstance();
            // An index beyond the statistics of this game is dropped without failing the load.
            if (s.first >= 0 && s.first < achievements->GetStatisticCount()) {
                achievements->SetCounter(s.first, s.second);
                achievements->EvaluateStatistic(s.first);
            }
            break;
        }
        case PEGO: {
            const std::string& propName = static_cast<const StringRecord&>(r).value;
            GameObjectManager* objects = GameObjectManager::GetInstance();
            GameObject* found = nullptr;
            // Stops at the first prop with the name, and found ends the search in the remaining
            // lists too. Names therefore have to be unique among saved props.
            for (int32_t list : {0, 1, 2})
                for (LevelObject* o = objects->GetListHead(list); o && !found; o = o->next)
                    if (GameObject* prop = SavedProp(o); prop && prop->name == propName) found = prop;
            // A prop that is not among the loaded objects is passed over.
            if (found) found->SetDestroyed(true);
            break;
        }
        case CDIE: setFlag(flags.failDied, "CDIE", r); break;
        case CBUS: setFlag(flags.failBusted, "CBUS", r); break;
        case CFAL: setFlag(flags.failFailed, "CFAL", r); break;
        case PCON:
            if (on) player->switchModel(asInt(r), 0);
            break;
        case TWEP:
            if (on) SetOneTimeFlag(flags.scriptWeapons, "TWEP", true);
            break;
        case TSAV:
            if (on) SetOneTimeFlag(flags.failSave, "TSAV", true);
            break;
        case TCAM: setFlag(flags.storyCamera, "TCAM", r); break;
        case TSNI: setFlag(flags.storySniper, "TSNI", r); break;
        case TMOT: setFlag(flags.motorbike, "TMOT", r); break;
        case THEL: setFlag(flags.helicopter, "THEL", r); break;
        case TCOV: setFlag(flags.cover, "TCOV", r); break;
        case REVE: story->SetRevealFlag(static_cast<const BoolRecord&>(r).value); break;
        case WEPV:
            if (on) scheme = asInt(r);
            break;
        case AMMO:
            if (on) {
                const auto& a = static_cast<const AmmoRecord&>(r);
                weapons->SetAmmo(a.type, a.count, player->inventory);
            }
            break;
        case WEPN:
            if (on) {
                const auto& w = static_cast<const WeaponRecord&>(r);
                // Stays -1 for an id that neither scheme knows, and the weapon is then skipped. In
                // the first scheme old id 6 leads to index 8, since the table is read at id - 1.
                int32_t index = -1;
                if (scheme == 2)
                    index = weapons->FindWeaponByHash(uint32_t(w.id), player->inventory);
                else if (w.id >= 1 && w.id <= 28)
                    index = kSchemeOneWeapons[w.id - 1];
                Weapon* weapon = index > 0 ? weapons->GetWeapon(index, player->inventory) : nullptr;
                // Leaves the switch and not the loop, so the records after this one are still
                // applied.
                if (!weapon) break;
                RecordStandInCall("Weapon::SetClip " + std::to_string(index) + " " + std::to_string(w.clipSize) +
                                  " " + std::to_string(w.rounds));
                weapon->clipSize = w.clipSize;
                weapon->clip = w.rounds;
                // A locked weapon gets its clip back but is not given to the player.
                if (!w.locked) player->addWeapon(index, 0);
            }
            break;
        case WEQU:
            if (on) {
                const auto& e = static_cast<const EquippedWeaponRecord&>(r);
                const int32_t index = weapons->FindWeaponByHash(uint32_t(e.id), player->inventory);
                Weapon* weapon = index > 0 ? weapons->GetWeapon(index, player->inventory) : nullptr;
                if (!weapon) break;
                const int32_t type = weapon->metaTypeIndex;
                // Weapons of these three meta types are not equipped from the record, though one
                // of them can still become the weapon in hand below.
                if (e.equipped && type != 248 && type != 268 && type != 326) player->addWeapon(index, 1);
                // If several records claim to be in hand, the last one counts.
                if (e.inHand) handIndex = index;
            }
            break;
        case JUMP:
            if (on) {
                const auto& j = static_cast<const JumpRecord&>(r);
                JumpState& jumps = GetJumpState();
                // Both limits are needed: the flags are a separate list, and it may be shorter
                // than the jump count.
                if (j.index >= 0 && j.index < jumps.jumpCount && size_t(j.index) < jumps.doneFlags.size()) {
                    jumps.doneFlags[size_t(j.index)] = j.done != 0 ? 1 : 0;
                    if (j.done) Achievements::GetInstance()->CountJumpDone();
                }
            }
            break;
        // Collected now and applied after the loop. The position in the list stands for the
        // object, so every record adds a bit, whether taken or not.
        case BCOL: taken[0].push_back((asInt(r) & 1) != 0); break;
        case CCOL: taken[1].push_back((asInt(r) & 1) != 0); break;
        case CACO: taken[2].push_back((asInt(r) & 1) != 0); break;
        case PCOL: taken[3].push_back((asInt(r) & 1) != 0); break;
        case PNID:
            if (on) player->setNameId(asInt(r));
            break;
        case ARAB:
            if (on) player->setArab(asInt(r));
            break;
        case NITR:
            if (on) player->setNitroPurchases(asInt(r));
            break;
        case CSMB:
            if (on) {
                const int32_t v = asInt(r);
                // The mask never yields a negative number, so checking the upper end is enough.
                // 196610 splits into kind 2 and count 3.
                const int32_t k = v & 0xFFFF;
                if (k <= 3) player->setConsumable(k, v >> 16);
            }
            break;
        case MEDK:
            // Save does not write this tag; a file that has it fills consumable 0.
            if (on) player->setConsumable(0, asInt(r));
            break;
        case WAVE: story->SetBestWave(asInt(r)); break;
        case ESKP:
            if (on) setEarnedSkillPoints(asInt(r));
            break;
        case -3:
            // Later saves of this run go on with the key of the loaded file. Setting the flag
            // stops MakeSaveKey from drawing a new one.
            std::memcpy(g_saveKey, parsed.key, sizeof g_saveKey);
            g_saveKeyMade = true;
            break;
        default: break;   // FAOG, WLIM, TIME, USHP, -1, ENDX
        }
    }
    if (handIndex >= 1 && handIndex <= WeaponManager::kWeaponCount) player->addWeapon(handIndex, 1);

    // Bit i to object i, in the order second, third, parrots, first; surplus bits are passed over.
    for (int list : {1, 2, 3, 0}) {
        const std::vector<bool>& bits = taken[list];
        if (list == 3) {
            // A copy: the parrots' own operations may not change the list, but nothing here relies on it.
            const std::vector<Parrot*> parrots = Parrot::GetParrots();
            // Stops at the shorter of the two, so parrots without a record in the file stay as
            // they are.
            for (size_t i = 0; i < bits.size() && i < parrots.size(); ++i) {
                if (bits[i]) parrots[i]->Deactivate();
                else parrots[i]->Activate();
                parrots[i]->collected = bits[i];
            }
            continue;
        }
        // A copy: taking a spawned item destroys it, and it leaves its list.
        const std::vector<Item*> items = Item::GetCollectibles(list);
        for (size_t i = 0; i < bits.size() && i < items.size(); ++i) {
            Item* item = items[i];
            // Set before the call, because taking the item can destroy it and it must not be
            // touched afterwards.
            item->collected = bits[i];
            if (bits[i]) Item::SetTaken(item);
            else Item::MakeAvailable(item);
        }
    }
    // This is the only place that lowers the flag. An early return added anywhere above, after the
    // flag is raised, would leave the game believing it is still loading.
    g_loadingSave = false;
    return true;
}

// Checks the whole file before applying it, as Load does. With saving off, the completed missions
// are still restored, but scripts and variables are not.
bool SaveFile::LoadMissions(const char* name) {
    if (!name) return false;
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!readDocumentFile(name, bytes, reason)) {
        g_lastError = reason;
        kzf::Println("SaveFile::LoadMissions: %s %s", name, reason.c_str());
        return false;
    }
    ParsedFile parsed;
    if (!parseMissions(bytes, parsed, reason)) {
        reject("SaveFile::LoadMissions", name, reason);
        return false;
    }
    g_lastError.clear();
    ownFile(name);
    const bool on = enabled();
    // The header's number is used only if there is a header and saving is on; otherwise the first
    // scheme holds.
    const int32_t scheme = parsed.hasHeader && on ? parsed.format : 1;
    ScriptManager* scripts = ScriptManager::GetInstance();
    int32_t next = 0;
    for (const auto& record : parsed.records) {
        if (record->tag == MMSK) {
            const auto& v = static_cast<const IntPairRecord&>(*record);
            Mission* mission = StoryManager::GetInstance()->GetMission();
            // A word beyond the mission's own is dropped.
            if (v.first >= 0 && v.first < Mission::kCompletedWords) mission->completedBits[size_t(v.first)] = uint32_t(v.second);
        } else if (record->tag == RUSC && on) {
            const auto& v = static_cast<const IntPairRecord&>(*record);
            // Null for a script this game does not have, which is then passed over. The second
            // value of the record is the owner character that SaveMissions stored.
            Script* script = scripts->FindScriptBySaveId(uint32_t(v.first), scheme);
            if (script) script->SetState(2, v.second);
        } else if (record->tag == MINT && on) {
            // The n-th record goes to variable n. Surplus records are ignored, and variables the
            // file does not reach keep their values.
            if (next < ScriptManager::kVariableCount) scripts->SetVariable(next++, asInt(*record));
        }
    }
    return true;
}

// --- identifier and deletion --------------------------------------------------------------------

bool SaveFile::FindIdentifier(StringRecord& identifier, const char* name) {
    // Walks the file itself instead of calling parseProgress: it can stop at the identifier, so
    // damage further on does not lose it, and it neither checks the hash nor sets the file aside.
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!name || !readDocumentFile(name, bytes, reason)) return false;
    BufferStream buffer(1, int32_t(bytes.size()), bytes.data());
    DataStream data(&buffer, 0);
    Persistence reader;
    reader.SetStream(&data);
    for (;;) {
        RecordHead head;
        if (!reader.PeekRecord(head)) return false;
        if (head.tag == FAOG) {
            if (reader.ReadRecord(identifier)) return true;
            // Drops any part of the text that was read before the failure, so the caller does not
            // go on with half an identifier.
            identifier.value.clear();
            return false;
        }
        if (head.tag == ENDX) return false;
        // PeekRecord leaves the position at the start of the record, so 0 here means the header is
        // the first record.
        if (head.tag == -3 && data.Tell() == 0) {
            // The identifier is the first record after the header: decipher the rest as a load
            // does, so that it survives every save and not only the one after a deletion.
            FileHeaderRecord header;
            if (!reader.ReadRecord(header)) return false;
            const int32_t from = data.Tell();
            uint32_t key[4];
            std::memcpy(key, header.bytes, sizeof key);
            SaveDecipher(bytes.data() + from, (int32_t(bytes.size()) - from) & ~7, key);
            continue;
        }
        // A string record varies in length and has to be read as one; every other kind met here is
        // taken for an int record.
        if (head.tag == PEGO) {
            StringRecord skipped(PEGO);
            if (!reader.ReadRecord(skipped)) return false;
            continue;
        }
        IntRecord other;
        if (!reader.ReadRecord(other)) return false;
    }
}

// The progress file is not simply removed while it holds an identifier: a stub with just that
// record and ENDX takes its place, so that the next Save can carry it over. Other files are
// removed.
void SaveFile::Delete(const char* name) {
    if (!name) return;
    StringRecord identifier(FAOG);
    if (std::strcmp(name, GetSaveFileName()) == 0 && FindIdentifier(identifier)) {
        // The stub replaces the file in one step: removing it first left no file at all when
        // the run ended between the two.
        BufferStream buffer(3, 0);
        DataStream data(&buffer, 0);
        SetStream(&data);
        IntRecord end(ENDX, -1);
        const bool ok = WriteRecord(identifier) && WriteRecord(end);
        SetStream(nullptr);
        if (ok && WriteDocumentFile(name, buffer.GetData(), size_t(data.Tell()))) {
            // Lets this run save a new game over the stub.
            ownFile(name);
            return;
        }
        kzf::Println("SaveFile::Delete: %s could not be replaced; it is removed", name);
    }
    // Reached for other files, for a progress file without an identifier, and when the stub could
    // not be written.
    FileStream::Delete(name, FileStream::kModeDocuments);
}

// --- mission checkpoint ------------------------------------------------------------------------

namespace {

// The script and mission are plain pointers that this does not own. Whoever destroys them has to
// call ForgetMissionCheckpoint, or a restore would use objects that are gone.
struct MissionCheckpoint {
    bool set = false;
    float position[3] = {};
    float rotation[4] = {};
    Script* script = nullptr;
    int32_t commandIndex = 0;
    Mission* mission = nullptr;
    int32_t missionIndex = -1;
};

MissionCheckpoint g_checkpoint;

} // namespace

// Replaces any earlier checkpoint. The live player's place is preferred, with the other player
// object used when the level has none; script and mission may be null.
void SetMissionCheckpoint(Script* script, Mission* mission) {
    if (const Player* current = Player::GetCurrent()) {
        const quarra::vector3d at = current->GetPosition();
        const quarra::quaternion q = current->GetRotation();
        const float position[3] = {at.X, at.Y, at.Z};
        // Stored as X, Y, Z, W, the order in which RestoreMissionCheckpoint builds the quaternion
        // again.
        const float rotation[4] = {q.X, q.Y, q.Z, q.W};
        std::memcpy(g_checkpoint.position, position, sizeof g_checkpoint.position);
        std::memcpy(g_checkpoint.rotation, rotation, sizeof g_checkpoint.rotation);
    } else {
        const PlayerStandIn* player = Player::GetInstance();
        std::memcpy(g_checkpoint.position, player->position, sizeof g_checkpoint.position);
        std::memcpy(g_checkpoint.rotation, player->rotation, sizeof g_checkpoint.rotation);
    }
    g_checkpoint.script = script;
    g_checkpoint.commandIndex = script ? script->current : 0;
    g_checkpoint.mission = mission;
    g_checkpoint.missionIndex = mission ? mission->GetCurrentIndex() : -1;
    g_checkpoint.set = true;
}

// Puts the player back first, then the mission, then the script, so that the script starts with
// both in place. The checkpoint stays set, so it can be restored again after another failure.
bool RestoreMissionCheckpoint() {
    if (!g_checkpoint.set) return false;
    ScriptManager::GetInstance()->SuspendCharacterScripts();
    PlayerStandIn* player = Player::GetInstance();
    player->updateAbsolutePosition();
    player->setPosition(g_checkpoint.position[0], g_checkpoint.position[1], g_checkpoint.position[2]);
    player->setRotation(g_checkpoint.rotation);
    if (Player* current = Player::GetCurrent()) {
        current->updateAbsolutePosition(false);
        const float* at = g_checkpoint.position;
        const float* q = g_checkpoint.rotation;
        current->SetPosition(quarra::vector3d(at[0], at[1], at[2]));
        current->SetRotation(quarra::quaternion(q[0], q[1], q[2], q[3]));
    }
    if (g_checkpoint.mission) g_checkpoint.mission->ResumeRunning(g_checkpoint.missionIndex);
    if (Script* script = g_checkpoint.script) {
        RecordStandInCall("Script::SetCommandIndex " + std::to_string(g_checkpoint.commandIndex));
        // The index is held between -1 and the script's command count, in case the count differs
        // from when the checkpoint was made. It is set before Start, and the update then runs the
        // script at once without waiting for the next frame.
        script->current = std::clamp(g_checkpoint.commandIndex, -1, script->count);
        script->Start();
        script->Update(0);
    }
    return true;
}

bool HasMissionCheckpoint() {
    return g_checkpoint.set;
}

// Only lowers the flag: the pointers stay stored but are no longer used. ForgetMissionCheckpoint
// wipes them as well.
void ClearMissionCheckpoint() {
    g_checkpoint.set = false;
}

// Gives null after a clear, although the pointer is still stored, and also when the checkpoint was
// made without a script.
const Script* GetMissionCheckpointScript() {
    return g_checkpoint.set ? g_checkpoint.script : nullptr;
}

void ForgetMissionCheckpoint() {
    g_checkpoint = MissionCheckpoint();
}

// Adler-32 started from 0 instead of the usual 1, so results differ from a standard checksum: "A"
// gives 0x00410041. Changing the start value would change the ids.
uint32_t SaveNameId(const char* name, size_t length) {
    return uint32_t(adler32(0, reinterpret_cast<const Bytef*>(name), uInt(length)));
}
