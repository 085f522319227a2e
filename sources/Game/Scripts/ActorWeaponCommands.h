#pragma once
// The Actor commands that arm and disarm characters and make them use their weapons. The player's
// weapons come from its inventory; a non-player carries one assigned weapon id (m_weaponIndex),
// and the weapon a temporary one replaced waits in m_savedWeaponId. The actor text is resolved
// on every use; a text that names nothing or no character does nothing (one log line), as does a
// weapon id outside the weapon kinds.
#include "Game/Scripts/ScriptCommand.h"

// Gives (weapon > 0), takes away (weapon < 0: the weapon of the negated id) or leaves only the
// fists (0, every other weapon locked and every count cleared). The player's ammunition is
// topped up to clips full clips, never lowered.
class ActorSetWeapon : public ScriptCommandOf<ActorSetWeaponParams> {
public:
    explicit ActorSetWeapon(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    // The actor by its name, and only while it is in the world.
    void FastForward() override;
    // The weapon held at the start again, when the player holds one in its class slot.
    void Rewind() override;
    int32_t savedWeaponId = 0;
};

#define KZ_ACTOR_WEAPON_COMMAND(Name)                                                                   \
    class Name : public ScriptCommandOf<Name##Params> {                                                 \
    public:                                                                                             \
        explicit Name(Script* owner) : ScriptCommandOf(owner) {}                                        \
        void Start() override;                                                                          \
    };

// The player: its best unlocked weapon; others: the assigned one, with its equip stance.
KZ_ACTOR_WEAPON_COMMAND(ActorEquipWeapon)
// The player: the first locked of machete, nail bat and aluminium bat, else the fists. Others: the
// baton with the baton flag, the assigned weapon when it is for melee (or strikes, with the
// strike flag), else the fists.
KZ_ACTOR_WEAPON_COMMAND(ActorEquipMeleeWeapon)
KZ_ACTOR_WEAPON_COMMAND(ActorUnequipWeapon)
KZ_ACTOR_WEAPON_COMMAND(ActorRaiseWeapon)
KZ_ACTOR_WEAPON_COMMAND(ActorLowerWeapon)
// A throwable is thrown, anything else fired; the aim starts now.
KZ_ACTOR_WEAPON_COMMAND(ActorShoot)
KZ_ACTOR_WEAPON_COMMAND(ActorStopShooting)
KZ_ACTOR_WEAPON_COMMAND(ActorReload)
// A non-player's clip refilled at once (launchers and throwables also ready their projectile);
// nothing for the player.
KZ_ACTOR_WEAPON_COMMAND(ActorReloadWeapon)
KZ_ACTOR_WEAPON_COMMAND(ActorAimTarget)
KZ_ACTOR_WEAPON_COMMAND(ActorMeleeReset)
KZ_ACTOR_WEAPON_COMMAND(ActorMeleeHit)
KZ_ACTOR_WEAPON_COMMAND(ActorMeleeKick)
KZ_ACTOR_WEAPON_COMMAND(ActorMeleeAttack)

#undef KZ_ACTOR_WEAPON_COMMAND

void RegisterActorWeaponCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
