#pragma once
// The Actor commands of fights and of the AI's settings: attacking a target (the two factions
// turned against each other until the step is rewound), dying, the stun's end, arresting, cover,
// the guard's watch for the player; the fight and combat permissions, sight, the guard zone, the
// distance kept, the faction, the scripted behaviour and the attack tokens. The actor text is
// resolved on every use; a text that names nothing or no character does nothing (one log line).
#include "Game/Scripts/ScriptCommand.h"

// "Random" attacks whoever comes; a target that names nothing ends the attack.
class ActorAttack : public ScriptCommandOf<ActorAttackParams> {
public:
    explicit ActorAttack(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    // The attacker's view of the target's faction written back (the target's view stays hostile).
    void Rewind() override;
    int32_t savedRelation = 0;
};

#define KZ_ACTOR_FIGHT_COMMAND(Name)                                                                    \
    class Name : public ScriptCommandOf<Name##Params> {                                                 \
    public:                                                                                             \
        explicit Name(Script* owner) : ScriptCommandOf(owner) {}                                        \
        void Start() override;                                                                          \
    };
#define KZ_ACTOR_FIGHT_COMMAND_REWOUND(Name)                                                            \
    class Name : public ScriptCommandOf<Name##Params> {                                                 \
    public:                                                                                             \
        explicit Name(Script* owner) : ScriptCommandOf(owner) {}                                        \
        void Start() override;                                                                          \
        void Rewind() override;                                                                         \
    };

KZ_ACTOR_FIGHT_COMMAND(ActorCombat)
// "Die" becomes the root behaviour (health 0) unless it is; a character already dying under it
// is left alone.
KZ_ACTOR_FIGHT_COMMAND(ActorDie)
KZ_ACTOR_FIGHT_COMMAND(ActorDown)
// The Subject's stun ends two seconds after it began.
KZ_ACTOR_FIGHT_COMMAND(ActorStunned)
// Only a character target is arrested.
KZ_ACTOR_FIGHT_COMMAND(ActorArrestTarget)
KZ_ACTOR_FIGHT_COMMAND(ActorSetBusted)
KZ_ACTOR_FIGHT_COMMAND(ActorTakeCover)
KZ_ACTOR_FIGHT_COMMAND(ActorLeaveCover)
// The cover wanted (and, for a non-player, the search for one); a rewind sets the opposite.
KZ_ACTOR_FIGHT_COMMAND_REWOUND(ActorGetInCover)
// Outside cinematics: the player as target once seen within range; a character target out of
// sight dropped.
KZ_ACTOR_FIGHT_COMMAND(ActorGuard)

KZ_ACTOR_FIGHT_COMMAND(ActorCanFight)
KZ_ACTOR_FIGHT_COMMAND(ActorCanCombatMove)
KZ_ACTOR_FIGHT_COMMAND(ActorCanUseVehiclesInCombat)
KZ_ACTOR_FIGHT_COMMAND(ActorCanUseCoversInCombat)
KZ_ACTOR_FIGHT_COMMAND(ActorSetDetectionRadius)
// The guard zone; a cone of -1 keeps the cone.
KZ_ACTOR_FIGHT_COMMAND(ActorSetGuard)
KZ_ACTOR_FIGHT_COMMAND_REWOUND(ActorSetMinimumRange)
// Factions outside the table do nothing (one log line).
KZ_ACTOR_FIGHT_COMMAND(ActorSetFaction)
// A rewind sets property 120 to the opposite of the command's value and drops the script.
KZ_ACTOR_FIGHT_COMMAND_REWOUND(ActorSetScriptedBehavior)
// Starts the character's scripted behaviour script; a rewind stops it. Nothing without one.
KZ_ACTOR_FIGHT_COMMAND_REWOUND(ActorActivateScriptedBehaviorScript)
// On the Subject; the player asks for no token.
KZ_ACTOR_FIGHT_COMMAND(ActorRequestToken)
KZ_ACTOR_FIGHT_COMMAND(ActorRelinquishToken)

#undef KZ_ACTOR_FIGHT_COMMAND
#undef KZ_ACTOR_FIGHT_COMMAND_REWOUND

void RegisterActorFightCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
