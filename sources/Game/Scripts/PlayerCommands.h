#pragma once
// The script commands that act on the player: its cash and level with what a level brings, the
// clothes it wears and the shop items it may buy or owns, its name, which character it is, a
// stored position to come back to, the position the pause map shows, the on-foot controls,
// unlimited ammunition, and the wait for a target in the sniper sight. They act on the current
// player; apart from the sniper wait all are done in the frame they start. Without a current
// player the commands that need one do nothing (logged once per command).
#include "Game/Scripts/ScriptCommand.h"

class LevelObject;
class Player;

// A command that needs the current player.
template <class Params>
class PlayerCommandOf : public ScriptCommandOf<Params> {
public:
    explicit PlayerCommandOf(Script* owner) : ScriptCommandOf<Params>(owner) {}

protected:
    // The current player; null, with one log line per command, without one.
    Player* CurrentPlayerOrLog();

private:
    bool reportedNoPlayer_ = false;
};

// Amount 1 or more: added, shown on the cash display for kCashDisplayMs. 0 or less: that much is
// spent (at most the cash held; nothing with infinite money).
class PlayerGiveCash : public PlayerCommandOf<PlayerGiveCashParams> {
public:
    static constexpr int32_t kCashDisplayMs = 3000;
    explicit PlayerGiveCash(Script* owner) : PlayerCommandOf(owner) {}
    void Start() override;
};

// Level 0 or more: the career as if the player had reached that level with nothing bought: the
// items of levels 0 to it, no cash, the earned skill points to spend again, the start objects
// hidden and the levels' objects revealed. A negative level: back to the start state of
// "Level.gmap" (its items, cash and skill points, the start objects revealed).
class PlayerSetLevel : public PlayerCommandOf<PlayerSetLevelParams> {
public:
    explicit PlayerSetLevel(Script* owner) : PlayerCommandOf(owner) {}
    void Start() override;
};

// Empties the outfit slot of the named clothes' category, then puts the clothes of that name on.
class PlayerEquip : public ScriptCommandOf<PlayerEquipParams> {
public:
    explicit PlayerEquip(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Empties the outfit slot of the named clothes' category.
class PlayerUnequip : public ScriptCommandOf<PlayerUnequipParams> {
public:
    explicit PlayerUnequip(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The shop item of the id is unlocked, locked, given as if bought, or taken back; an id no item
// list holds does nothing.
class PlayerUnlock : public ScriptCommandOf<PlayerUnlockParams> {
public:
    explicit PlayerUnlock(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class PlayerLock : public ScriptCommandOf<PlayerLockParams> {
public:
    explicit PlayerLock(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class PlayerBuy : public ScriptCommandOf<PlayerBuyParams> {
public:
    explicit PlayerBuy(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class PlayerUnbuy : public ScriptCommandOf<PlayerUnbuyParams> {
public:
    explicit PlayerUnbuy(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The player's display name.
class PlayerSetName : public PlayerCommandOf<PlayerSetNameParams> {
public:
    explicit PlayerSetName(Script* owner) : PlayerCommandOf(owner) {}
    void Start() override;
};

// The player takes over the character the text names (a player character).
class PlayerSwitch : public ScriptCommandOf<PlayerSwitchParams> {
public:
    explicit PlayerSwitch(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class PlayerStorePosition : public PlayerCommandOf<PlayerStorePositionParams> {
public:
    explicit PlayerStorePosition(Script* owner) : PlayerCommandOf(owner) {}
    void Start() override;
};

class PlayerRestorePosition : public PlayerCommandOf<PlayerRestorePositionParams> {
public:
    explicit PlayerRestorePosition(Script* owner) : PlayerCommandOf(owner) {}
    void Start() override;
};

// The pause map shows the player where it stands now, until the next record.
class PlayerRecordFakePosition : public PlayerCommandOf<PlayerRecordFakePositionParams> {
public:
    explicit PlayerRecordFakePosition(Script* owner) : PlayerCommandOf(owner) {}
    void Start() override;
};

// The player's on-foot inputs flag, only when the script's subject is the player.
class PlayerSetInInputs : public ScriptCommandOf<PlayerSetInInputsParams> {
public:
    explicit PlayerSetInInputs(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Unlimited ammunition for the player's weapons; a rewind sets the opposite of the value.
class PlayerSetUnlimitedAmmo : public PlayerCommandOf<PlayerSetUnlimitedAmmoParams> {
public:
    explicit PlayerSetUnlimitedAmmo(Script* owner) : PlayerCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

// Holds its script until the target is the object in the player's sniper sight. With markTarget
// the target is marked for the player while the wait lasts (marker variant 0, minimap, pause
// map) and unmarked when the wait ends or is rewound. A target that resolves to nothing is never
// in the sight: the wait holds (logged at the start).
class PlayerWaitForTargetInSniperSight : public ScriptCommandOf<PlayerWaitForTargetInSniperSightParams> {
public:
    explicit PlayerWaitForTargetInSniperSight(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Rewind() override;

    // The target resolved at the start.
    LevelObject* targetObject = nullptr;
};

// Every player command's creator at its id, where the table has none yet.
void RegisterPlayerCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
