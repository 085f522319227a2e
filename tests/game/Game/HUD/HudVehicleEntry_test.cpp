// The player seated in a vehicle hands the HUD its radio preference (the radio selector's
// switch) and, for a vehicle with a mounted weapon, that weapon to a locked weapon selector; out
// again, the selector is unlocked.
#include "Game/HUD/HudCarousel.h"
#include "Game/HUD/RadioSelector.h"
#include "Game/Varkon/Player.h"
#include "Game/Weapon/Weapon.h"

#include "quarra/scene/CEmptySceneNode.h"

#include "../../DeviceApplication.h"
#include "../Vehicles/VehicleKit.h"
#include "../World/LevelObjectKit.h"
#include "HudKit.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the player's enter and leave callbacks against a HUD built from the test sheet and compares
// the radio and weapon selectors after each call. The HUD manager, the shared player and
// radioPreferredOn outlive a test, so the constructor clears or resets the first two and the
// destructor cleans up after the cases.
class HudVehicleEntry : public leveltest::LevelObjects {
protected:
    HudVehicleEntry() {
        SetHudClock(&hudtest::TestClock);
        SetHudPlayerSource(&hudtest::TestPlayer);
        hud_->Clear();
        hud_->Build(hudtest::LoadHudSheet(files_));
        Player::GetInstance()->Reset();
        player_ = std::make_unique<Player>(false);
        player_->name = "hero";
        player_->sceneNode = new quarra::CEmptySceneNode(-1);
        car_.sceneNode = new quarra::CEmptySceneNode(-1);
        car_.SetSeatCount(1);
    }
    // The weapon is a local of the test body and is already gone here, so the car's pointer to it
    // is dropped first. Player and car are unlinked before the player is destroyed, which also
    // covers a test that stopped halfway.
    ~HudVehicleEntry() override {
        car_.GetSeat(0)->occupant = nullptr;
        car_.m_mountedWeapon = nullptr;
        player_->m_currentVehicle = nullptr;
        player_->m_stateFlags &= ~Character::kStateSeated;
        player_.reset();
        Player::GetInstance()->Reset();
        hud_->Clear();
        SetHudClock(nullptr);
        SetHudPlayerSource(nullptr);
        radioPreferredOn = 1;
    }
    // Sets up by hand the state of a seated player, on the player's side and on the seat's, before
    // onSeated runs, so that the callback finds both sides in place.
    void SeatAndEnter() {
        player_->m_currentVehicle = &car_;
        player_->m_seat = 0;
        player_->m_stateFlags |= Character::kStateSeated;
        car_.GetSeat(0)->occupant = player_.get();
        player_->onSeated(false);
    }

    gametest::DeviceApplication app_;
    CHudManager* hud_ = CHudManager::GetInstance();
    sheettest::SheetFiles files_;
    std::unique_ptr<Player> player_;
    TestVehicle car_;
};

TEST_F(HudVehicleEntry, TheRadioSwitchFollowsThePreferenceAndAMountedWeaponLocksTheSelector) {
    auto* radio = static_cast<RadioSelector*>(hud_->radioSelector);
    auto* weapons = static_cast<HudWeaponSelector*>(hud_->weaponSelector);
    struct Case {
        const char* what;
        uint8_t preferred;
        bool mounted;
    } cases[] = {{"switched off last time", 0, false}, {"switched on last time", 1, false}, {"a mounted gun", 1, true}};
    Weapon gun(false);
    gun.weaponKind = 14;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        radioPreferredOn = c.preferred;
        car_.m_mountedWeapon = c.mounted ? &gun : nullptr;
        SeatAndEnter();
        EXPECT_EQ(radio->IsRadioOff(), c.preferred == 0);
        // Frame 159 goes with a preference that is on: preferred 0 gives IsRadioOff true and frame
        // 160.
        EXPECT_EQ(radio->GetFrame(), c.preferred ? 159 : 160);
        EXPECT_EQ(weapons->IsTouchDisabled(), c.mounted);
        if (c.mounted) EXPECT_EQ(weapons->currentOption, WeaponIconOfKind(14));
        player_->onLeftVehicle(false);
        EXPECT_FALSE(weapons->IsTouchDisabled()) << "out of the vehicle the selector takes swipes again";
        // The cases share one player and one car, so the links are undone here for the next round.
        car_.GetSeat(0)->occupant = nullptr;
        player_->m_currentVehicle = nullptr;
        player_->m_stateFlags &= ~Character::kStateSeated;
    }
}

} // namespace
