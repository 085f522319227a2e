#pragma once
// The HUD's control layouts: which elements are on screen for one way of controlling the
// player (on foot, driving, flying, through a scope, on the jetpack, and a spare one). Each
// holds a 64-bit group mask, one bit per element or small group of elements with the numbering
// shared by all layouts; showing a layout sets the visibility of the elements of the bits it
// handles from its mask, hiding it hides its elements whatever the mask says. Game thread only.
#include <cstdint>

class CHudManager;

// The group bits.
enum HudGroupBit : int32_t {
    kBitMoveStick = 0,
    kBitSteeringWheel = 1,
    kBitPedalsA = 2,
    kBitPedalsB = 3,
    kBitSideMission = 4,
    kBitEnter = 5,
    kBitFire = 6,
    kBitMiniMap = 7,
    kBitWeaponSelector = 8,
    kBitButton20 = 9,
    kBitHealthBar = 10,
    kBitWantedStars = 12,
    kBitMoneyTotal = 13,
    kBitFireA = 14,
    kBitExitA = 15,
    kBitFireB = 16,
    kBitExitB = 17,
    kBitVerticalSlider = 18,
    kBitSteerSlider = 19,
    kBitFireC = 20,
    kBitExitC = 21,
    kBitPowerSelector = 22,
    kBitTilt = 23,
    kBitRadio = 24,
    kBitScriptGauge = 25,
    kBitButton4 = 26,
    kBitVehicleHealth = 27,
    kBitDamage = 28,
    kBitArmour = 29,
    kBitScope = 30,
    kBitSpareButtons = 31,
    kBitButton27 = 32,
    kBitThrowTimer = 33,
    kBitPowerButton = 34,
    kBitButton25 = 35,
    kBitButton3 = 36,
    kBitButton28 = 37,
    kBitButton21 = 38,
    kBitThrowButton = 39,
    kBitPowerButtonB = 40,
    kBitVehicleWeapon = 41,
    kBitShield = 42,
};

class HudLayout {
public:
    HudLayout(CHudManager* owner, uint32_t low, uint32_t high)
        : groupMask(uint64_t(high) << 32 | low), owner(owner) {}
    virtual ~HudLayout() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool IsShown() const { return shown != 0; }
    virtual bool IsOnFootLayout() const { return false; }
    virtual bool IsDrivingLayout() const { return false; }
    virtual bool IsFlightLayout() const { return false; }

    bool Has(int32_t bit) const { return (groupMask >> bit) & 1; }
    void SetBit(int32_t bit, bool on) {
        groupMask = on ? (groupMask | uint64_t(1) << bit) : (groupMask & ~(uint64_t(1) << bit));
    }
    uint32_t LowWord() const { return uint32_t(groupMask); }
    uint32_t HighWord() const { return uint32_t(groupMask >> 32); }

    uint8_t shown = 0;
    uint64_t groupMask;
    CHudManager* owner;

protected:
    // Sets the elements of each bit from the mask, in the order given.
    void ApplyBits(const int32_t* bits, int32_t count);
    void HideBits(const int32_t* bits, int32_t count);
};

class OnFootLayout : public HudLayout {
public:
    explicit OnFootLayout(CHudManager* owner) : HudLayout(owner, 0x30403DC1u, 0x402u) {}
    void Show() override;
    void Hide() override;
    bool IsOnFootLayout() const override { return true; }
};

class DrivingLayout : public HudLayout {
public:
    explicit DrivingLayout(CHudManager* owner) : HudLayout(owner, 0x19B03998u, 0u) {}
    void Show() override;
    void Hide() override;
    bool IsDrivingLayout() const override { return true; }
};

class FlightLayout : public HudLayout {
public:
    explicit FlightLayout(CHudManager* owner) : HudLayout(owner, 0x190F3990u, 0u) {}
    void Show() override;
    void Hide() override;
    bool IsFlightLayout() const override { return true; }
};

class SniperLayout : public HudLayout {
public:
    explicit SniperLayout(CHudManager* owner) : HudLayout(owner, 0x60001D00u, 0u) {}
    void Show() override;
    void Hide() override;
    int32_t scopeKind = 0;
};

class SpareLayout : public HudLayout {
public:
    explicit SpareLayout(CHudManager* owner) : HudLayout(owner, 0xA0401500u, 0u) {}
    void Show() override;
    void Hide() override;
};

class JetpackLayout : public HudLayout {
public:
    explicit JetpackLayout(CHudManager* owner) : HudLayout(owner, 0x31403DF1u, 0x102u) {}
    void Show() override;
    void Hide() override;
};
