#pragma once
// The player's four consumable powers: heal, rage, summon and defense. Each holds its charges
// (full at five); using a power that is not empty performs its effect on its owner and spends one
// charge, except that a heal at full health and a defense with a full shield do nothing and keep
// it. The player makes one of each, in kind order; pickups and shops add charges. Game thread
// only.
#include <cstdint>

class Player;

class PlayerPower {
public:
    enum Kind : int32_t { kHeal = 0, kRage = 1, kSummon = 2, kDefense = 3, kKindCount = 4 };
    static constexpr int32_t kFullCharges = 5;

    // The power of a kind for the owner; null for a kind outside 0..3.
    static PlayerPower* Create(int32_t kind, Player* owner);

    PlayerPower(Player* owner, int32_t kind) : owner(owner), kind(kind) {}
    virtual ~PlayerPower() = default;
    // Nothing when empty (0); otherwise the kind's effect and one charge less (1). 0 as well when
    // the effect cannot take place (the charge stays), or without an owner.
    virtual int32_t Use() = 0;

    // One charge more, whatever the count: callers ask IsFull first.
    bool AddCharge() {
        ++charges;
        return true;
    }
    bool RemoveCharge() {
        --charges;
        return true;
    }
    bool IsFull() const { return charges == kFullCharges; }
    bool IsEmpty() const { return charges == 0; }

    // Not owned.
    Player* owner;
    int32_t charges = 0;
    int32_t kind;
};

// Adds 300 health (up to the maximum) while the owner's health is below its maximum.
class HealPower : public PlayerPower {
public:
    static constexpr int32_t kHealth = 300;
    explicit HealPower(Player* owner) : PlayerPower(owner, kHeal) {}
    int32_t Use() override;
};

// The owner's rage (Player::startRage): five seconds of it, the rage display shown when less
// than a second was left.
class RagePower : public PlayerPower {
public:
    explicit RagePower(Player* owner) : PlayerPower(owner, kRage) {}
    int32_t Use() override;
};

// Marks the followers tutorial as shown and summons three followers ahead of and beside the
// owner; "sfx_vodoo_scroll".
class SummonPower : public PlayerPower {
public:
    explicit SummonPower(Player* owner) : PlayerPower(owner, kSummon) {}
    int32_t Use() override;
};

// Unless the shield is full (a maximum above 0 that the shield reaches), the shield and its
// maximum become 300 and its bar blinks; "sfx_potion_of_ancestors_defense".
class DefensePower : public PlayerPower {
public:
    static constexpr int32_t kShield = 300;
    explicit DefensePower(Player* owner) : PlayerPower(owner, kDefense) {}
    int32_t Use() override;
};

// The four powers as the player's always-present record of saved values offers them to the
// pickups and shops: the current player's when there is one, else four of the record's own
// (without an owner, so using them does nothing). A kind outside 0..3 reaches a spare power that
// nothing reads.
class PlayerPowerSet {
public:
    PlayerPower& operator[](int32_t kind);

private:
    HealPower heal_{nullptr};
    RagePower rage_{nullptr};
    SummonPower summon_{nullptr};
    DefensePower defense_{nullptr};
    HealPower spare_{nullptr};
};
