#pragma once
// The arithmetic and the small decisions of a non-player character that do not need the whole
// object: the cash it drops, its corpse fade and spawn fade-in, whose damage it ignores, when the
// player gets the credit for hurting it, and the draws of its cover cycle and pursuit. The NPC
// object and its AI step call these, so the rules are the same wherever they are used.
#include <cstdint>

class Character;
struct NpcData;

namespace NpcRules {

// Cash of a dying NPC's pickup: cash + cash * outfitBonus * shopFactor / 100, the product formed
// in that order in 64 bits, divided with truncation towards zero, the whole clamped to the int32
// range (a product past 64 bits clamps by its sign). 0 when cash is below 1.
int32_t CashDropAmount(int32_t cash, int32_t outfitBonus, int32_t shopFactor);

// A corpse lies fully opaque while its time is at or below 0 (it starts at -5000 ms), then fades
// over 3000 ms.
constexpr int32_t kCorpseFadeMs = 3000;
constexpr int32_t kCorpseOpaqueMs = 5000;
constexpr int32_t kFadeInMs = 1000;

struct CorpseFadeStep {
    float alpha = 1.0f; // clamped to [0, 1]
    bool remove = false; // the alpha reached 0: the corpse is to be removed
};
// Adds dt to the corpse's time (saturating) and gives the alpha for the new time.
CorpseFadeStep AdvanceCorpseFade(int32_t& deathFadeTimeMs, int32_t dtMs);

struct FadeInStep {
    bool ended = false; // the fade is over: materials back to opaque
    float alpha = 1.0f; // while not ended: the alpha to show
};
// One frame of a spawn fade-in with leftMs remaining; a named or aliased NPC ends at once.
FadeInStep AdvanceFadeIn(int32_t& leftMs, int32_t dtMs, bool namedOrAliased);

// Damage the NPC ignores: from the character it follows, and from a character other than the
// player whose faction is friendly to the NPC's. Damage without a source is never ignored here.
bool IgnoresDamageFrom(const Character* source, const Character* followTarget, const Character* player,
                       bool sourceFactionFriendly);

// The player is credited when the player is the source, or for an indirect hit (no source,
// damage kind 12 or 14) when the player was the last attacker.
bool PlayerGetsCredit(const Character* source, const Character* lastAttacker, const Character* player,
                      int32_t damageKind);

// Shots in one cover peek: draw mod max + 1; a maximum of 0 or less gives one shot.
int32_t CoverShotsDraw(int32_t shotsMax, int32_t draw);
// Time out of cover in one peek: period - draw mod period; a period of 0 or less gives 0.
int32_t CoverPeekDraw(int32_t period, int32_t draw);
// Pursuit manoeuvre against a seated target from a draw: draw mod 100 below 20 gives 2, below 40
// 1, below 60 6, below 80 5, else 4.
int32_t PursuitManeuverDraw(int32_t draw);

// Copies the NPC record's fighting and behaviour values into the character: health (all three
// health fields), faction and group, weapon, firing rate, the first two burst lengths and waits
// (a shorter list keeps the values it lacks), cover shots and peek period, the sweet spots,
// reload speed, name, model, the four bytes, the default guard values, voice and follower
// class; the engage distance goes to 0 (the weapon's ranges). The animation set chosen by the
// record is copied from the animation manager; an index the table does not hold leaves the
// character's set as it is and says so in the log. Returns the record's cash drop.
int32_t ApplyRecord(Character& character, const NpcData& record);

} // namespace NpcRules
