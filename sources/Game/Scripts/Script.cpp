#include "Game/Scripts/Script.h"

#include "Core/EventDispatcher.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/ScriptCommands.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicQueries.h"

#include "quarra/debugger/Tweakable.h"

#include <algorithm>

namespace {

constexpr int32_t kReplayName = 12292;
constexpr int32_t kReplayNameBelowFirstLevel = 12291;
constexpr uint32_t kInVehicleFlag = 0x100;

bool IsCharacter(const LevelObject* object) {
    return IsCharacterObject(object);
}

// A character is driving when it has a current vehicle and its in-vehicle flag is set.
bool IsDriving(const LevelObject* character) {
    if (!character::getCurrentVehicle(character)) return false;
    if (character == GetPlayerObject() && !AsCharacter(character))
        return (PlayerStateFlags() & kInVehicleFlag) != 0;
    return character::isDriving(character);
}

// The debugger's "Scripts" page: the runner's two debug switches.
class ScriptsTweakPage : public quarra::Tweakable {
public:
    ScriptsTweakPage() : Tweakable("Scripts") {
        AddBool("Debug All Scripts", &GetScriptDebugSwitches().debugAllScripts);
        AddBool("DebugOnScreen", &GetScriptDebugSwitches().debugOnScreen);
        // On: the in-game update reads the story scripts again and turns it back off.
        AddBool("Reload Story Scripts", &ScriptManager::GetInstance()->reloadRequest);
    }
};

quarra::Tweakable* CreateScriptsTweakPage(void*) {
    return new ScriptsTweakPage();
}

const bool g_scriptsPageRegistered = TweakRegistry::Register("Scripts", &CreateScriptsTweakPage);

} // namespace

int32_t GetCurrentCharacter() {
    // Scripts belong to the player character's model: before the first model is shown, and
    // before a player exists, that is the first one.
    const Player* player = Player::GetCurrent();
    return player ? std::max(player->m_playerModelIndex, 0) : 0;
}

// A piece of the command block: this header, then `size` bytes of which `used` hold commands.
struct alignas(__STDCPP_DEFAULT_NEW_ALIGNMENT__) Script::BlockChunk {
    BlockChunk* older;
    size_t size;
    size_t used;

    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

Script::Script(int32_t capacity_, int32_t category_) : capacity(capacity_ > 0 ? capacity_ : 0), category(category_) {
    if (capacity > 0) {
        commands.reset(new ScriptCommand*[size_t(capacity)]());
        commandOps.reset(new uint8_t[size_t(capacity)]());
    }
}

Script::~Script() {
    // A command in the block is only destroyed here; its bytes go with the block below.
    for (int32_t i = 0; i < count; ++i) delete commands[size_t(i)];
    while (BlockChunk* chunk = block_) {
        block_ = chunk->older;
        ::operator delete(chunk);
    }
}

bool Script::AddCommand(ScriptCommand* command) {
    if (count >= capacity) return false;
    commandOps[size_t(count)] = command->defaultOps;
    commands[size_t(count++)] = command;
    return true;
}

bool Script::LoadCommand(ScriptReader& reader, const ScriptCommandCreator* creators, std::string* error) {
    if (count >= capacity) {
        if (error) *error = "the script holds no more commands";
        return false;
    }
    BlockChunk* const chunk = block_;
    const size_t used = chunk ? chunk->used : 0;
    placing_ = true;
    ScriptCommand* command = ReadScriptCommand(reader, this, creators, error);
    placing_ = false;
    if (!command) {
        // The command that did not read was destroyed where it lay: its room is free again.
        if (chunk) chunk->used = used;
        if (block_ != chunk) block_->used = 0;
        return false;
    }
    commandOps[size_t(count)] = command->defaultOps;
    commands[size_t(count++)] = command;
    return true;
}

void* Script::PlaceCommand(size_t size, size_t align) {
    if (!placing_ || align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) return nullptr;
    placing_ = false;
    size_t at = 0;
    if (block_) at = (block_->used + align - 1) & ~(align - 1);
    if (!block_ || at + size > block_->size) {
        // The first chunk guesses 64 bytes a command; a later one what the commands so far took
        // each, for the commands still to come, and a quarter more.
        size_t bytes = size_t(capacity) * 64;
        if (block_) {
            size_t taken = 0;
            for (BlockChunk* c = block_; c; c = c->older) taken += c->used;
            const size_t each = count > 0 ? taken / size_t(count) + 1 : 64;
            bytes = size_t(capacity - count) * each * 5 / 4;
        }
        bytes = std::max(bytes, size + align);
        auto* chunk = static_cast<BlockChunk*>(::operator new(sizeof(BlockChunk) + bytes));
        chunk->older = block_;
        chunk->size = bytes;
        chunk->used = 0;
        block_ = chunk;
        at = 0;
    }
    block_->used = at + size;
    return block_->Bytes() + at;
}

void* PlaceScriptCommand(Script* owner, size_t size, size_t align) {
    return owner ? owner->PlaceCommand(size, align) : nullptr;
}

void Script::Start() {
    ownerCharacter = GetCurrentCharacter();
    state = kScriptRunning;
}

void Script::SetState(int32_t newState, int32_t character) {
    if (newState != kScriptRunning) {
        state = newState;
        return;
    }
    const int32_t currentCharacter = GetCurrentCharacter();
    if (character == -1) {
        ownerCharacter = currentCharacter;
        state = kScriptRunning;
        return;
    }
    ownerCharacter = character;
    state = character == currentCharacter ? kScriptRunning : kScriptSuspended;
}

void Script::ShowStartedCommand(ScriptCommand* command) {
    const ScriptDebugSwitches& debug = GetScriptDebugSwitches();
    if (debug.debugAllScripts) {
        command->DebugPrint();
    } else if (debug.debugOnScreen) {
        NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
        if (menus->inGameTextLayout) menus->SetInGameText(8, command->GetName());
    }
}

namespace {

// From `at`, past each command that is done at once and ends with nothing while the command after
// it starts with nothing, never past `last`: stepping over these makes no call.
size_t PassOver(const uint8_t* ops, size_t at, size_t last) {
    constexpr uint8_t kDoneAtOnce = kScriptDefaultUpdate | kScriptDefaultEnd;
    while (at < last && (ops[at] & kDoneAtOnce) == kDoneAtOnce && (ops[at + 1] & kScriptDefaultStart)) ++at;
    return at;
}

// The stepping loop of Script::Update. `doneAt` is the command Script::Update has just updated
// and found done (-1: none was updated yet): it ends and the next one starts before the loop.
[[gnu::noinline]] void StepScript(Script& s, int32_t elapsedMs, int32_t doneAt) {
    if (doneAt >= 0 || s.state == kScriptRunning) {
        ScriptCommand* const* const list = s.commands.get();
        const uint8_t* const ops = s.commandOps.get();
        if (doneAt < 0 && s.current == -1) s.StartNextCommand();
        const ScriptManager* manager = ScriptManager::GetInstance();
        EventDispatcher* const dispatcher = GetEventDispatcher();
        if (doneAt >= 0) {
            if (!(ops[size_t(doneAt)] & kScriptDefaultEnd)) list[size_t(doneAt)]->End();
            s.StartNextCommand();
            dispatcher->FlushRequests();
        }
        // Unsigned: a command that rewound its script back before the first command leaves the
        // script to start that one again next frame, not to read before the list.
        while (uint32_t(s.current) < uint32_t(s.count)) {
            const bool skipping = manager->IsSkippingCinematic();
            if (s.state != kScriptRunning && !(s.state == kScriptWaitingForCall && skipping)) break;
            size_t at = size_t(s.current);
            if (skipping) {
                if (!s.isCinematic && !manager->HasCinematicScene()) break;
                list[at]->Skip();
            } else {
                // Commands the runner would step over without a call are passed over at once:
                // without a call nothing read above can change, and with no request waiting each
                // flush after them would do nothing. The last command ends the script below.
                if (!GetScriptDebugSwitches().Any() && dispatcher->GetPendingRequestCount() == 0) {
                    at = PassOver(ops, at, size_t(s.count) - 1);
                    s.current = int32_t(at);
                }
                if (!(ops[at] & kScriptDefaultUpdate) && list[at]->Update(elapsedMs) != 1) break;
            }
            if (!(ops[at] & kScriptDefaultEnd)) list[at]->End();
            s.StartNextCommand();
            dispatcher->FlushRequests();
        }
    }
    if (s.current == s.count) s.Finish();
}

} // namespace

void Script::Update(int32_t elapsedMs) {
    // Most running scripts wait at their current command most frames: that command's update
    // comes first, without the stepping loop, which takes over once it is done.
    if (state == kScriptRunning && current >= 0 && current < count &&
        !ScriptManager::GetInstance()->IsSkippingCinematic()) {
        const int32_t at = current;
        if (!(commandOps[size_t(at)] & kScriptDefaultUpdate) && commands[size_t(at)]->Update(elapsedMs) != 1) {
            if (current == count) Finish();
            return;
        }
        StepScript(*this, elapsedMs, at);
        return;
    }
    StepScript(*this, elapsedMs, -1);
}

void Script::Finish() {
    ++finishCount;
    Reset();
    // Only a caller still waiting for this script resumes: a script once called and later started
    // on its own keeps the link, but the caller that finished long ago must not start again.
    if (caller && caller->state == kScriptWaitingForCall) {
        caller->ownerCharacter = GetCurrentCharacter();
        caller->state = kScriptRunning;
    }
    ScriptManager* manager = ScriptManager::GetInstance();
    if (manager->GetSaveOnFinishScript() == this) {
        manager->SetSaveOnFinishScript(nullptr);
        SaveFile save;
        save.Save(GetSaveFileName());
        save.SaveMissions(GetMissionsSaveFileName());
    }
}

void Script::ExecuteAll() {
    for (int32_t i = 0; i < count; ++i)
        if (!(commandOps[size_t(i)] & kScriptDefaultStart)) commands[size_t(i)]->Start();
}

void Script::Pause() {
    if (ScriptCommand* command = GetCommandAt(current)) command->Pause();
    state = kScriptPaused;
}

void Script::Resume() {
    if (state != kScriptPaused) return;
    if (ScriptCommand* command = GetCommandAt(current)) command->Resume();
    ownerCharacter = GetCurrentCharacter();
    state = kScriptRunning;
}

bool Script::RewindBack(int32_t commandId) {
    while (current >= 0) {
        const int32_t c = current;
        current = c - 1;
        ScriptCommand* command = GetCommandAt(c);
        if (!command) continue;
        command->Rewind();
        if (command->GetId() == commandId) return true;
    }
    return false;
}

void Script::Reset() {
    current = -1;
    state = kScriptIdle;
    ReleaseObjects();
}

void Script::ReleaseObjects() {
    // Most scripts own no object: finishing one need not reach the manager.
    if (ownedObjects > 0) GameObjectManager::GetInstance()->ReleaseScriptObjects(this);
}

void Script::Rewind(int32_t commandId, bool fromEnd) {
    if (fromEnd && (current == count || current <= -1)) {
        current = count - 1;
    } else if (current == count) {
        Reset();
        return;
    }
    if (RewindBack(commandId)) return;
    Reset();
}

void Script::Stop() {
    if (current != count && RewindBack(-1)) {
        state = kScriptIdle;
        return;
    }
    Reset();
}

void Script::Suspend(int32_t stopAtId) {
    if (current != count && RewindBack(stopAtId)) {
        state = kScriptSuspended;
        return;
    }
    current = -1;
    ReleaseObjects();
    state = kScriptSuspended;
}

void Script::RewindUntil(int32_t commandId) {
    if (current == count) return;
    while (current >= 0) {
        ScriptCommand* command = GetCommandAt(current);
        if (command && command->GetId() == commandId) return;
        if (command) command->Rewind();
        --current;
    }
}

void Script::FastForwardToMissionStop() {
    if (current == count) return;
    if (current < 0) current = 0;
    while (current < count) {
        ScriptCommand* command = commands[size_t(current)];
        if (command->GetId() == kCmdMissionStop) break;
        command->FastForward();
        ++current;
    }
    --current;
}

int32_t Script::Call(int32_t index) {
    Script* called = ScriptManager::GetInstance()->GetScript(index, category);
    if (!called) return state;
    called->caller = this;
    called->ownerCharacter = GetCurrentCharacter();
    called->state = kScriptRunning;
    state = kScriptWaitingForCall;
    return kScriptWaitingForCall;
}

ScriptCommand* Script::GetCommand(int32_t offset) const {
    int32_t index = current + offset;
    if (index < 0) index = 0;
    return index < count ? commands[size_t(index)] : nullptr;
}

int32_t Script::GetMissionId() const {
    for (int32_t i = 0; i < count; ++i) {
        const ScriptCommand* command = commands[size_t(i)];
        if (command->GetId() != kCmdMissionStart) continue;
        if (auto* start = dynamic_cast<const MissionStartParams*>(command)) return start->missionIndex;
    }
    for (int32_t i = 0; i < count; ++i) {
        const ScriptCommand* command = commands[size_t(i)];
        if (command->GetId() != kCmdMissionStoreID) continue;
        if (auto* store = dynamic_cast<const MissionStoreIDParams*>(command)) return store->missionId;
    }
    return -1;
}

LevelObject* Script::ResolveWord(ScriptRoleWord role, const char* name) const {
    const LevelObject* s = subject;
    switch (role) {
    case ScriptRoleWord::kPlayer:
        return GetPlayerObject();
    case ScriptRoleWord::kNull:
    case ScriptRoleWord::kCover:
        return nullptr;
    case ScriptRoleWord::kSubject:
        return subject;
    case ScriptRoleWord::kSource:
        return s ? character::State(s).source : nullptr;
    case ScriptRoleWord::kDestination:
        return s ? character::getMoveTarget(s) : nullptr;
    case ScriptRoleWord::kGuardZone:
        return IsCharacter(s) ? character::State(s).pathPoint : nullptr;
    case ScriptRoleWord::kTarget:
        return s ? character::getTarget(s) : nullptr;
    case ScriptRoleWord::kVehicle:
        return s ? character::State(s).assignedVehicle : nullptr;
    case ScriptRoleWord::kFollowTarget:
        return IsCharacter(s) ? character::getFollowTarget(s) : nullptr;
    case ScriptRoleWord::kFollowTargetVehicle: {
        if (!IsCharacter(s)) return nullptr;
        LevelObject* leader = character::getFollowTarget(s);
        return IsCharacter(leader) && IsDriving(leader) ? character::getCurrentVehicle(leader) : nullptr;
    }
    case ScriptRoleWord::kFollowTargetTarget: {
        if (!IsCharacter(s)) return nullptr;
        LevelObject* leader = character::getFollowTarget(s);
        return IsCharacter(leader) ? character::getTarget(leader) : nullptr;
    }
    case ScriptRoleWord::kTeleport:
        return PlayerTeleportTarget();
    case ScriptRoleWord::kObjectName:
        break;
    }
    return ScriptManager::GetInstance()->FindObjectByName(name);
}

LevelObject* Script::ResolveRole(const ScriptText& text) const {
    return ResolveWord(text.role, text.c_str());
}

LevelObject* Script::ResolveRole(const char* text) const {
    if (!text) return nullptr;
    const size_t length = std::char_traits<char>::length(text);
    return ResolveWord(ClassifyScriptRole(text, length), text);
}

LevelObject* Script::ResolveRoleById(int32_t id) const {
    const LevelObject* s = subject;
    if (!s) return nullptr;
    switch (id) {
    case kRoleSource:
        return character::State(s).source;
    case kRoleDestination:
        return character::getMoveTarget(s);
    case kRoleTarget:
        return character::getTarget(s);
    case kRoleVehicle:
        return character::State(s).assignedVehicle;
    case kRolePlayer:
        return GetPlayerObject();
    case kRoleFollowTarget:
    case kRoleFollowTargetDestination:
    case kRoleFollowTargetVehicle:
    case kRoleFollowTargetTarget: {
        if (!IsCharacter(s)) return nullptr;
        LevelObject* leader = character::getFollowTarget(s);
        if (id == kRoleFollowTarget || !leader) return leader;
        if (id == kRoleFollowTargetDestination) return character::getMoveTarget(leader);
        if (id == kRoleFollowTargetVehicle) return character::State(leader).assignedVehicle;
        return character::getTarget(leader);
    }
    default:
        return nullptr;
    }
}

void Script::PrepareForReplay() {
    for (int32_t i = 0; i < count; ++i) {
        ScriptCommand* command = commands[size_t(i)];
        const int32_t id = command->GetId();
        if (id == kCmdStoryWaitCheckpoint) break;
        if (id != kCmdVarWait) continue;
        if (auto* wait = dynamic_cast<const VarWaitParams*>(command)) SetVarWaitToTarget(*wait);
    }

    PlayerStandIn* player = Player::GetInstance();
    Upgrades* upgrades = Upgrades::GetInstance();
    for (int32_t i = 0; i < count; ++i) {
        ScriptCommand* command = commands[size_t(i)];
        if (command->GetId() != kCmdStoryWaitLevel) continue;
        auto* wait = dynamic_cast<const StoryWaitLevelParams*>(command);
        if (!wait) break;
        const int32_t level = wait->level;
        if (level >= 0 && level != player->level) {
            StoryManager* story = StoryManager::GetInstance();
            for (int32_t k = 0; k < player->level; ++k) {
                story->RelockLevelItems(k);
                story->HideLevelObjects(k);
            }
            player->setRespect(0);
            player->setLevel(0, true);
            upgrades->ResetAll();
            player->levelUp(level);
            upgrades->points = int32_t(uint16_t(upgrades->points + upgrades->pointCredit));
        }
        break;
    }

    static const char* const kSkills[] = {"heal", "strength", "driving", "shooting"};
    const int32_t unspent = upgrades->GetUnspentPoints();
    for (int32_t n = 0; n < unspent; ++n)
        for (const char* skill : kSkills) upgrades->AddPoint(skill);
    if (upgrades->GetUnspentPoints() > 0) {
        int32_t calls = 0;
        do {
            upgrades->AddPoint("heal");
            ++calls;
        } while (calls < upgrades->GetUnspentPoints());
    }

    player->setNameId(player->level < 0 ? kReplayNameBelowFirstLevel : kReplayName);
}
