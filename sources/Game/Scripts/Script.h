#pragma once
// A compiled script: its commands in file order with a cursor, a run state and the objects it
// acts on, and the runner that steps it. Story scripts are stepped one command after another
// across frames (Update); AI scripts and timelines are executed at once (ExecuteAll). Commands
// name objects by role words ("Player", "Subject", "Target", ...) resolved against the script,
// or by object name. The script manager owns every script. Game thread only: nothing here locks
// (the main thread reaches a script only inside the application's frame lock).
#include "Game/Scripts/ScriptCommand.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

class LevelObject;

enum ScriptState : int32_t {
    kScriptIdle = 0,
    // Belongs to another player character, or was rewound and parked.
    kScriptSuspended = 1,
    kScriptRunning = 2,
    // Has called another script and waits for it to finish.
    kScriptWaitingForCall = 3,
    kScriptPaused = 4,
    kScriptHeldByCinematic = 5,
};

// Categories: the file a script came from.
enum ScriptCategory : int32_t {
    kStoryScript = 0,
    kAIScript = 1,
    kTimelineScript = 2,
};

// Command ids the runner and its queries look for.
enum ScriptCommandId : int32_t {
    kCmdCineStart = 109,
    kCmdMissionStart = 124,
    kCmdMissionStop = 125,
    kCmdMissionStoreID = 129,
    kCmdScriptLock = 190,
    kCmdScriptRewindStop = 193,
    kCmdStoryWaitCheckpoint = 207,
    kCmdStoryWaitLevel = 212,
    kCmdVarWait = 261,
};

// Role numbers of the commands that name a role by number.
enum ScriptRoleId : int32_t {
    kRoleSource = 1,
    kRoleDestination = 2,
    kRoleTarget = 3,
    kRoleVehicle = 4,
    kRolePlayer = 5,
    kRoleNothing = 6,
    kRoleFollowTarget = 7,
    kRoleFollowTargetDestination = 8,
    kRoleFollowTargetVehicle = 9,
    kRoleFollowTargetTarget = 10,
};

// The runner's two debug switches: print every command as it starts, or show its name in the
// in-game debug text line.
struct ScriptDebugSwitches {
    bool debugAllScripts = false;
    bool debugOnScreen = false;

    // Both switches in one read: the runner asks after every command it starts.
    bool Any() const {
        uint16_t both;
        std::memcpy(&both, this, sizeof both);
        return both != 0;
    }
};
static_assert(sizeof(ScriptDebugSwitches) == 2, "Any reads both switches as one 16-bit word");
// Inline: the runner reads them as each command starts.
inline ScriptDebugSwitches& GetScriptDebugSwitches() {
    static constinit ScriptDebugSwitches switches;
    return switches;
}

class Script {
public:
    // Room for `capacity` commands (none for 0 or less).
    Script(int32_t capacity, int32_t category);
    // Destroys every command held.
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // Appends and owns the command; nothing when the script is full (the command is then the
    // caller's still: false).
    bool AddCommand(ScriptCommand* command);
    // Reads the next command's record (ReadScriptCommand) and appends the command, made in the
    // script's command block: the commands a script loads lie together in load order and go with
    // the script. False, with nothing appended and the reader where it was, when the script is full
    // or the record does not read (the reason in *error).
    bool LoadCommand(ScriptReader& reader, const ScriptCommandCreator* creators, std::string* error);
    // Room for the command a LoadCommand is making, else null.
    void* PlaceCommand(size_t size, size_t align);
    // Running for the current character; the cursor stays where it is.
    void Start();
    // Running: with character -1 for the current character; else owned by that character and
    // Running only when it is the current one (else Suspended). Another state is stored as given.
    void SetState(int32_t newState, int32_t character);
    // One frame: starts, updates and ends commands while they finish at once, every one of them
    // with the same elapsed time, then finishes the script when its last command is done.
    void Update(int32_t elapsedMs);
    // The next command starts; false when the cursor has passed the last one.
    bool StartNextCommand() {
        ++current;
        if (current >= count) {
            current = count;
            return false;
        }
        if (!(commandOps[size_t(current)] & kScriptDefaultStart)) commands[size_t(current)]->Start();
        if (GetScriptDebugSwitches().Any()) [[unlikely]]
            ShowStartedCommand(commands[size_t(current)]);
        return true;
    }
    // Ends a script whose cursor has passed its last command.
    void Finish();
    // Start on every command in order, nothing else (behaviour actions, timelines).
    void ExecuteAll();
    void Pause();
    // Only from Paused.
    void Resume();
    // Rewinds every command back to the first and ends Idle.
    void Stop();
    // Rewinds back until a command of that id was rewound (or all of them) and parks the script.
    void Suspend(int32_t stopAtId);
    // Rewinds back until a command of that id was rewound (the state then stays as it is and that
    // command starts again next); without one, Idle with the cursor reset. With fromEnd a script
    // at its end or before its start is rewound from its last command.
    void Rewind(int32_t commandId, bool fromEnd);
    // Rewinds back until the current command has that id, without rewinding that one.
    void RewindUntil(int32_t commandId);
    // Fast-forwards over the commands up to the first MissionStop, which starts next.
    void FastForwardToMissionStop();
    // Calls the script of that index of this script's category and waits for it: 3, the caller's
    // new state. An index naming no script does nothing (the caller stays as it was).
    int32_t Call(int32_t index);
    // The command at current + offset (from 0 at least), or null past the end.
    ScriptCommand* GetCommand(int32_t offset) const;
    // The mission of the first MissionStart, else of the first MissionStoreID, else -1.
    int32_t GetMissionId() const;
    // The object a role word or object name stands for, relative to this script.
    LevelObject* ResolveRole(const ScriptText& text) const;
    LevelObject* ResolveRole(const char* text) const;
    LevelObject* ResolveRoleById(int32_t id) const;
    // Readies the player and the script variables to replay the script's mission from the menu.
    void PrepareForReplay();

    int32_t GetCapacity() const { return capacity; }
    int32_t GetCount() const { return count; }
    int32_t GetCurrent() const { return current; }
    int32_t GetState() const { return state; }
    int32_t GetCategory() const { return category; }
    ScriptCommand* GetCommandAt(int32_t index) const {
        return index >= 0 && index < count ? commands[size_t(index)] : nullptr;
    }

    int32_t capacity = 0;
    int32_t count = 0;
    int32_t current = -1;
    int32_t finishCount = 0;
    int32_t category = kStoryScript;
    std::unique_ptr<ScriptCommand*[]> commands;
    // Each command's defaultOps beside the list: the runner learns which calls a command needs
    // without reaching the command, and a command that needs none is never touched.
    std::unique_ptr<uint8_t[]> commandOps;
    LevelObject* subject = nullptr;
    int32_t state = kScriptIdle;
    Script* caller = nullptr;
    int32_t ownerCharacter = -1;
    uint8_t isCinematic = 0;
    uint8_t missionSkipRequested = 0;
    // How many level objects name this script as their owner (GameObjectManager::SetOwnerScript).
    int32_t ownedObjects = 0;

private:
    struct BlockChunk;
    // The command block: chunks of commands placed one after another, the newest first.
    BlockChunk* block_ = nullptr;
    // Set while LoadCommand makes a command: the first one made for this script goes in the block.
    bool placing_ = false;

    LevelObject* ResolveWord(ScriptRoleWord role, const char* name) const;
    // Rewinds backwards from the current command until one with that id was rewound: true then.
    bool RewindBack(int32_t commandId);
    // Cursor before the start, Idle, and the objects the script owned let go.
    void Reset();
    void ReleaseObjects();
    // What the debug switches ask for a command that started.
    void ShowStartedCommand(ScriptCommand* command);
};

// The character the story scripts run for: the current player's model index (0 before its first
// model and before a player exists).
int32_t GetCurrentCharacter();
