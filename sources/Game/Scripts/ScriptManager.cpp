/*
 * Fills and serves the tables the scripted story runs on: three categories of compiled scripts,
 * the story scripts' names, index lists, interrupt conditions and props. Loading goes from a
 * file's bytes through a bounded reader into scripts that their category owns, and a script's
 * place in the file becomes the index by which lists, names and lookups refer to it. The raw
 * script pointers kept elsewhere borrow from that ownership, so replacing or clearing a category
 * first passes through DestroyScripts, which drops them. The starting methods then turn the loaded
 * index lists into Start calls, with a few script variables choosing between paths.
 */
#include "Game/Scripts/ScriptManager.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/ScriptCommands.h"
#include "Game/Story/SideMissions.h"
#include "Game/World/GameObjectManager.h"
#include "IO/DataStream/TableReader.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "kzf/console/Console.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The name lookups return references, so their "no name" answer has to be an object that outlives
// the call; a temporary string would dangle.
const std::string kNoName;

// The compiled files, by the names the data root holds them under.
const char* const kScriptFiles[ScriptManager::kCategories] = {"./allscripts_pyarray.bin", "./AIScripts_pyarray.bin",
                                                              "./timelines_pyarray.bin"};
const char* const kUnlockedFile = "./UnlockedScripts_pyarray.bin";
const char* const kNamesFile = "./ScriptNames.pyarray";
const char* const kChapterFile = "./ScriptChapterStartup.array";
const char* const kInterruptFile = "./InterruptConditions.pyarray";
const char* const kPropsFile = "./Props.pyarray";
const char* const kDialogSoundsFile = "./dialogSounds.array";

} // namespace

// --- loading -------------------------------------------------------------------------------

namespace {

// The whole data file through the game's file system; false (bytes untouched) when it cannot
// be opened or read.
bool ReadDataFile(const char* path, std::vector<uint8_t>& bytes) {
    FileSystemBase* files = FileSystemBase::Get();
    if (!files || !path) return false;
    DataFile* file = files->OpenRead(path);
    if (!file) return false;
    bool ok = file->IsOpen();
    if (ok) {
        const int64_t size = file->GetSize();
        std::vector<uint8_t> read(size_t(std::max<int64_t>(size, 0)));
        // An empty file counts as read without calling Read. A negative size or a short read
        // fails, and the bytes reach the caller only through the swap after a full read.
        ok = size >= 0 && (size == 0 || file->Read(read.data(), size) == size);
        if (ok) bytes.swap(read);
        else kzf::Println("ScriptManager: %s could not be read whole", path);
    }
    // Reached on success and on failure alike, so every handle that OpenRead returned is closed.
    files->CloseFile(file);
    return ok;
}

// A list is stored as its count followed by that many integers. The 4 is the least number of bytes
// an entry can take, which bounds the count before the vector is sized by it.
void ReadIndexList(TableReader& reader, const char* what, std::vector<int32_t>& list) {
    list.resize(size_t(reader.ReadBoundedCount(what, 4)));
    for (int32_t& index : list) index = reader.ReadInt();
}

} // namespace

// The creator table has to be full before any script file is read, because LoadScripts hands it to
// each script to build its commands.
ScriptManager::ScriptManager() {
    RegisterScriptCommands(creators);
}

void ScriptManager::DestroyScripts(int category) {
    Category& c = categories_[category];
    // The objects, the manager, the mission checkpoint and the scripts they called let go of them
    // first, so that nothing is left pointing at a destroyed script.
    GameObjectManager* objects = GameObjectManager::GetInstance();
    for (const std::unique_ptr<Script>& s : c.scripts) objects->ReleaseScriptObjects(s.get());
    if (saveOnFinishScript_ && saveOnFinishScript_->category == category) saveOnFinishScript_ = nullptr;
    if (missionScript && missionScript->category == category) missionScript = nullptr;
    // The taken flag belongs to the running fail script and is reset with it, but only when that
    // script is in the category being destroyed.
    if (runningFailScript && runningFailScript->category == category) {
        runningFailScript = nullptr;
        failScriptTaken_ = false;
    }
    // Reads the category through the dialogue's owner, so this must run while the scripts still
    // exist.
    if (currentDialog_ && currentDialog_->owner && currentDialog_->owner->category == category) currentDialog_ = nullptr;
    // These lists hold pointers to story scripts only. A mission id entry left behind could even
    // match a new script allocated at the same address.
    if (category == kStoryScript) {
        missionIds_.clear();
        vehicleHeld_.clear();
        wantedHeld_.clear();
    }
    if (const Script* held = GetMissionCheckpointScript(); held && held->category == category) ForgetMissionCheckpoint();
    // Searches every category, since a script can have been called by one of another category;
    // clearing the caller keeps a surviving script from reaching back to a destroyed one.
    for (const Category& other : categories_)
        for (const std::unique_ptr<Script>& s : other.scripts)
            if (s->caller && s->caller->category == category) s->caller = nullptr;
    c.scripts.clear();
    c.capacity = 0;
}

// The layout read here is a script count, then for each script its command count and its commands.
// The file is read whole before the old scripts are destroyed, which is why a failed read leaves
// the category as it was.
bool ScriptManager::LoadScripts(const char* path, int category) {
    if (category < 0 || category >= kCategories) return false;
    std::vector<uint8_t> bytes;
    if (!ReadDataFile(path, bytes)) return false;
    DestroyScripts(category);
    Category& c = categories_[category];

    ScriptReader reader(bytes.data(), bytes.size());
    int32_t count = 0;
    bool whole = reader.ReadInt(count);
    if (!whole) kzf::Println("%s: the file ends before its script count", path);
    if (count < 0) {
        kzf::Println("%s: script count %d is negative: no scripts read", path, count);
        count = 0;
        whole = false;
    }
    // Each script takes 4 bytes at least (its command count).
    if (size_t(count) > reader.Left() / 4) {
        // With 400 bytes left, an announced 1000 scripts become 100. This keeps a damaged count
        // from reserving huge memory, and the result is false even if all 100 then load.
        kzf::Println("%s: script count %d cut to %zu (%zu bytes left)", path, count, reader.Left() / 4, reader.Left());
        count = int32_t(reader.Left() / 4);
        whole = false;
    }
    c.capacity = count;
    c.scripts.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t commands = 0;
        if (!reader.ReadInt(commands)) {
            kzf::Println("%s: script %d: the file ends before its command count", path, i);
            break;
        }
        bool broken = false;
        // The negative test comes first because the cast to size_t would turn -1 into a huge
        // number. A count that is too large is cut to what the remaining bytes could hold, and
        // this script becomes the last one read.
        if (commands < 0 || size_t(commands) > reader.Left() / 4) {
            kzf::Println("%s: script %d: command count %d does not fit the %zu bytes left", path, i, commands,
                         reader.Left());
            commands = commands < 0 ? 0 : int32_t(reader.Left() / 4);
            broken = true;
        }
        auto script = std::make_unique<Script>(commands, category);
        for (int32_t k = 0; k < commands; ++k) {
            // Taken before the command is read, so that the message gives the byte where the
            // failing command begins, not where reading stopped.
            const size_t at = reader.Tell();
            std::string error;
            if (!script->LoadCommand(reader, creators, &error)) {
                kzf::Println("%s: script %d, command %d (byte %zu): %s; the rest of the file is not loaded", path, i,
                             k, at, error.c_str());
                broken = true;
                break;
            }
        }
        // A script whose loading broke off is still kept, with the commands read so far, so the
        // scripts before it and its own index stay usable.
        c.scripts.push_back(std::move(script));
        if (broken) break;
    }
    // Leftover bytes are only logged; they do not turn the result to false.
    if (whole && int32_t(c.scripts.size()) == c.capacity && reader.Left() != 0)
        kzf::Println("%s: %zu bytes after the last script are not read", path, reader.Left());
    return whole && int32_t(c.scripts.size()) == c.capacity;
}

// Each category loads on its own: a file that fails does not stop the next one, and the results
// are not passed on.
void ScriptManager::LoadAllScripts() {
    for (int category = 0; category < kCategories; ++category) LoadScripts(kScriptFiles[category], category);
    TableReader reader(kUnlockedFile, TableReader::Path::kStream);
    if (!reader.IsOpen()) return;
    // The leading integer is read and dropped so that the reader stands at the unlocked list's
    // count; the startup list follows it.
    reader.ReadInt();
    ReadIndexList(reader, "unlocked", unlockedScripts_);
    ReadIndexList(reader, "startup", startupScripts_);
}

// Name i belongs to story script i. AddScript also fills this table, so once it has added a story
// script, this loads nothing.
void ScriptManager::LoadScriptNames() {
    if (!scriptNames_.empty()) return;
    TableReader reader(kNamesFile, TableReader::Path::kStream);
    scriptNames_.resize(size_t(reader.ReadBoundedCount("name", 4)));
    for (std::string& name : scriptNames_) reader.ReadString(name);
}

void ScriptManager::LoadChapterStartupScripts() {
    TableReader reader(kChapterFile, TableReader::Path::kWholeFile);
    ReadIndexList(reader, "chapter-start", chapterStartupScripts_);
}

void ScriptManager::LoadInterruptConditions() {
    TableReader reader(kInterruptFile, TableReader::Path::kWholeFile);
    // A condition takes at least 4 bytes, its own value count, even when it has no values.
    interruptConditions_.resize(size_t(reader.ReadBoundedCount("interrupt condition", 4)));
    for (std::vector<int32_t>& condition : interruptConditions_) ReadIndexList(reader, "interrupt value", condition);
}

void ScriptManager::LoadDialogSounds() {
    TableReader reader(kDialogSoundsFile, TableReader::Path::kStream);
    ReadIndexList(reader, "dialogue sound", dialogSounds_);
}

void ScriptManager::LoadProps() {
    TableReader reader(kPropsFile, TableReader::Path::kStream);
    props_.clear();
    // A prop is three texts, each 4 bytes at least.
    props_.resize(size_t(reader.ReadBoundedCount("prop", 12)));
    for (ScriptProp& prop : props_) {
        std::string model;
        // The file's order is attach node, model, held node; reading them in another order would
        // mix up the three texts.
        reader.ReadString(prop.attachNode);
        reader.ReadString(model);
        reader.ReadString(prop.heldNode);
        prop.node = Application::LoadSceneNode(model.c_str());
    }
}

// Takes ownership even when it refuses: a script with a category out of range is destroyed on
// return and the caller gets null.
Script* ScriptManager::AddScript(std::unique_ptr<Script> script, const char* name) {
    const int category = script && script->category >= 0 && script->category < kCategories ? script->category : -1;
    if (category < 0) return nullptr;
    Category& c = categories_[category];
    if (category == kStoryScript) {
        const size_t index = c.scripts.size();
        // The name must land at the index the script is about to get. With 3 scripts and 1 name,
        // the table grows to 4: entries 1 and 2 stay empty and the new name goes to 3.
        if (scriptNames_.size() <= index) scriptNames_.resize(index + 1);
        scriptNames_[index] = name ? name : "";
    }
    c.scripts.push_back(std::move(script));
    // The capacity only grows. If a file announced 10 scripts and 6 loaded, adding one gives 7
    // scripts and the capacity stays 10.
    c.capacity = std::max(c.capacity, int32_t(c.scripts.size()));
    return c.scripts.back().get();
}

Script* ScriptManager::AddScript(const char* name, int category) {
    return AddScript(std::make_unique<Script>(0, category), name);
}

// The creator table is kept, so scripts can be loaded again straight afterwards.
void ScriptManager::Clear() {
    for (int category = 0; category < kCategories; ++category) DestroyScripts(category);
    scriptNames_.clear();
    startupScripts_.clear();
    unlockedScripts_.clear();
    chapterStartupScripts_.clear();
    interruptConditions_.clear();
    props_.clear();
    dialogSounds_.clear();
    saveOnFinishScript_ = nullptr;
    screenTapped = false;
    reloadRequest = false;
    ResetFrame();
    for (int32_t& v : vars) v = 0;
}

// --- lookups -------------------------------------------------------------------------------

Script* ScriptManager::GetScript(int32_t index, int category) const {
    if (category < 0 || category >= kCategories) return nullptr;
    const std::vector<std::unique_ptr<Script>>& scripts = categories_[category].scripts;
    return index >= 0 && size_t(index) < scripts.size() ? scripts[size_t(index)].get() : nullptr;
}

int32_t ScriptManager::GetScriptCount(int category) const {
    return category >= 0 && category < kCategories ? int32_t(categories_[category].scripts.size()) : 0;
}

// Compares addresses one by one, but reads the script's category first, so the pointer must still
// be to a live script.
int32_t ScriptManager::GetScriptIndex(const Script* script) const {
    if (!script || script->category < 0 || script->category >= kCategories) return -1;
    const std::vector<std::unique_ptr<Script>>& scripts = categories_[script->category].scripts;
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i].get() == script) return int32_t(i);
    return -1;
}

// The reference can point into the name table, so it holds only until that table changes, as when
// AddScript adds a story script.
const std::string& ScriptManager::GetScriptNameByIndex(int32_t index) const {
    return index >= 0 && size_t(index) < scriptNames_.size() ? scriptNames_[size_t(index)] : kNoName;
}

Script* ScriptManager::GetScriptByName(const char* name, int category) const {
    if (!name || category < 0 || category >= kCategories) return nullptr;
    const std::vector<std::unique_ptr<Script>>& scripts = categories_[category].scripts;
    for (size_t i = 0; i < scripts.size(); ++i) {
        // A story script past the end of the name table is compared as nameless, as are all
        // scripts of the other categories.
        const std::string& own = category == kStoryScript ? GetScriptNameByIndex(int32_t(i)) : kNoName;
        if (own == name) return scripts[i].get();
    }
    return nullptr;
}

const std::string& ScriptManager::GetScriptName(const Script* script) const {
    if (!script || script->category != kStoryScript) return kNoName;
    return GetScriptNameByIndex(GetScriptIndex(script));
}

uint32_t ScriptManager::GetScriptNameHash(const Script* script) const {
    const std::string& name = GetScriptName(script);
    return SaveNameId(name.data(), name.size());
}

// Each hash looks up the script's index by a linear search, so the version 2 path costs roughly
// the square of the story script count.
Script* ScriptManager::FindScriptBySaveId(uint32_t id, int32_t fileVersion) const {
    const std::vector<std::unique_ptr<Script>>& story = categories_[kStoryScript].scripts;
    if (fileVersion == 2) {
        for (const std::unique_ptr<Script>& s : story)
            if (GetScriptNameHash(s.get()) == id) return s.get();
        return nullptr;
    }
    // Older files number their scripts by the legacy name table. This build ships it empty, and
    // those numbers are then the places in the loaded name table.
    if (id >= uint32_t(kLegacyNameCount)) return nullptr;
    // The number selects a name, not a script: id 12 takes name 12, then the first story script
    // bearing that name. An empty name is refused, since it would match the first nameless script.
    const std::string& name = GetScriptNameByIndex(int32_t(id));
    return name.empty() ? nullptr : GetScriptByName(name.c_str(), kStoryScript);
}

bool ScriptManager::IsChapterStartupScript(const Script* script) const {
    if (!script || script->category != kStoryScript) return false;
    const int32_t index = GetScriptIndex(script);
    return index >= 0 && std::find(chapterStartupScripts_.begin(), chapterStartupScripts_.end(), index) !=
                             chapterStartupScripts_.end();
}

const int32_t* ScriptManager::GetInterruptCondition(int32_t index, int32_t& count) const {
    if (index < 0 || size_t(index) >= interruptConditions_.size()) {
        count = 0;
        return nullptr;
    }
    // A condition inside the table can also have no values. The pointer may then be null or not,
    // so callers should go by the count.
    const std::vector<int32_t>& values = interruptConditions_[size_t(index)];
    count = int32_t(values.size());
    return values.data();
}

const ScriptProp* ScriptManager::GetProp(int32_t index) const {
    return index >= 0 && size_t(index) < props_.size() ? &props_[size_t(index)] : nullptr;
}

// --- starting the story --------------------------------------------------------------------

void ScriptManager::StartListed(const std::vector<int32_t>& list, const char* what, bool skipRunning) {
    for (int32_t index : list) {
        Script* script = GetScript(index, kStoryScript);
        if (!script) {
            kzf::Println("ScriptManager: the %s list names story script %d, which does not exist", what, index);
            continue;
        }
        // Only the running state is skipped; scripts in any other state, paused ones included, get
        // Start.
        if (skipRunning && script->state == kScriptRunning) continue;
        script->Start();
    }
}

void ScriptManager::StartInitialScripts() {
    // With variable 53 set, the startup list is not used at all: if no script bears that name,
    // nothing starts.
    if (vars[53] != 0) {
        if (Script* end = GetScriptByName("GAME_END", kStoryScript)) end->Start();
        return;
    }
    StartListed(startupScripts_, "startup", false);
}

void ScriptManager::StartUnlockedScripts() {
    StartListed(unlockedScripts_, "unlocked", true);
    // Only the value 1 sets variable 91; with any other value it keeps what it had, and nothing
    // here clears it.
    if (vars[16] == 1) vars[91] = 1;
}

void ScriptManager::ResetStoryScripts(bool noStart, int32_t startIndex) {
    const int32_t n = GetScriptCount(kStoryScript);
    for (int32_t i = 0; i < n; ++i) {
        Script* script = GetScript(i, kStoryScript);
        if (!script) continue;
        script->Rewind(-1, false);
        script->Stop();
        // Comes after Stop, which would otherwise undo the running state. A startIndex matching no
        // script, such as -1, leaves them all stopped.
        if (i == startIndex) script->SetState(kScriptRunning, -1);
    }
    // Waits until the whole loop is done; starting scripts earlier would let a later pass rewind
    // and stop them again.
    if (!noStart) StartInitialScripts();
}

// The restart needs the old scripts, so it comes before they are destroyed. Destroying them here,
// not just inside LoadScripts, means the story category is left empty if the file cannot be read.
// The names and the startup list are not read again, so they must still fit the file's script
// order.
void ScriptManager::ReloadStoryScripts() {
    RestartScripts(-1);
    DestroyScripts(kStoryScript);
    LoadScripts(kScriptFiles[kStoryScript], kStoryScript);
    StartInitialScripts();
    RandomEncountersEndEncounter();
    GameObjectManager::GetInstance()->ClearInteractions();
    reloadRequest = false;
}

// --- stand-in operations ----------------------------------------------------------------------

bool ScriptManager::IsScriptRunning(const char* name) {
    Script* script = GetScriptByName(name, kStoryScripts);
    return script && script->state == 2;
}

void ScriptManager::RunScript(const char* name) {
    // An unknown name is ignored without a log line, and a script already running gets Start
    // again.
    if (Script* script = GetScriptByName(name, kStoryScripts)) script->Start();
}

void ScriptManager::NotifyWorldTransitionOver() {
    RecordStandInCall("ScriptManager::NotifyWorldTransitionOver");
}

void ScriptManager::NotifyLongWorldWait() {
    RecordStandInCall("ScriptManager::NotifyLongWorldWait");
}

void ScriptManager::SetMenuFlag(bool on) {
    menuFlag_.store(on);
    // Recorded on each call, even when the flag already had this value.
    RecordStandInCall(std::string("scripts menu flag ") + (on ? "1" : "0"));
}

void ScriptManager::SetCityLoading(bool on) {
    cityLoading_.store(on);
    RecordStandInCall(std::string("scripts city loading ") + (on ? "1" : "0"));
}

