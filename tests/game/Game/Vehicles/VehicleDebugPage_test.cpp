// The vehicle's debugger page: its entries in order with their kinds and ranges (the jetpack's
// lean groups only on a jetpack), what its changes and buttons do to the vehicle, and its
// lifetime: released by the body's release and the vehicle's end, and outliving the handler of
// "Disable" and "Despawn", which hand the vehicle to the deferred destruction.
#include "Game/Varkon/Vehicle/VehicleDebugPage.h"

#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Jetpack.h"
#include "Game/World/GameObjectManager.h"

#include "VehicleKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = quarra::Tweakable::EKind;

struct Entry {
    const char* name;
    Kind kind;
    const char* range;
};

// The entries every vehicle's page lists, in order (a vehicle without a body morpher).
const std::vector<Entry> kCommon = {
    {"Debug velocity", Kind::EK_BOOL, ""},   {"Debug speed", Kind::EK_BOOL, ""},
    {"Debug dummies", Kind::EK_BOOL, ""},    {"Debug damage", Kind::EK_BOOL, ""},
    {"Debug doors", Kind::EK_BOOL, ""},      {"Open all doors", Kind::EK_STRING, ""},
    {"Close all doors", Kind::EK_STRING, ""}, {"Reset doors", Kind::EK_STRING, ""},
    {"Damage percent", Kind::EK_INT, "[0,100]"}, {"Immobilize", Kind::EK_STRING, ""},
    {"Mobilize", Kind::EK_STRING, ""},       {"Set on fire", Kind::EK_BOOL, ""},
    {"Add occupant tabs", Kind::EK_STRING, ""}, {"Debug occupants", Kind::EK_STRING, ""},
    {"Debug doors state", Kind::EK_STRING, ""}, {"Explode", Kind::EK_STRING, ""},
    {"Destroy", Kind::EK_STRING, ""},        {"Debug camera", Kind::EK_STRING, ""},
    {"Can despawn", Kind::EK_BOOL, ""},
};
// A jetpack's lean groups, before them.
const std::vector<Entry> kLean = {
    {"Debug lean", Kind::EK_BOOL, ""},
    {"Update horizontal", Kind::EK_BOOL, ""},
    {"Update vertical", Kind::EK_BOOL, ""},
    {"Update lean from jetpack", Kind::EK_BOOL, ""},
    {"Max velocity", Kind::EK_FLOAT, "[1.0f,10000.0f]"},
    {"Horizontal", Kind::EK_BOOL, ""},
    {"Vertical", Kind::EK_BOOL, ""},
    {"Weights", Kind::EK_BOOL, ""},
    {"Max horizontal rate", Kind::EK_FLOAT, "[0.0f,10.0f]"},
    {"Max vertical rate", Kind::EK_FLOAT, "[0.0f,10.0f]"},
    {"Max weights rate", Kind::EK_FLOAT, "[0.0f,10.0f]"},
};

class VehicleDebugPageTest : public ::testing::Test {
protected:
    VehicleDebugPageTest() {
        carType.kind = 4;
        carType.isVehicle = true;
        packType.kind = Jetpack::kTypeId;
        packType.isVehicle = true;
        CameraManager::GetInstance()->Reset();
    }
    ~VehicleDebugPageTest() override { CameraManager::GetInstance()->Reset(); }

    // A vehicle of the type, active, with its name, deleted by its unload.
    TestVehicle* Make(MetaType& type, const char* name) {
        auto* v = new TestVehicle(true);
        v->metaType = &type;
        v->name = name;
        v->flags |= LevelObject::kFlagActive;
        v->m_health = v->m_maxHealth = v->m_initialHealth = 200;
        return v;
    }

    static void ExpectEntries(const VehicleDebugPage& page, const std::vector<Entry>& expected) {
        const std::vector<quarra::EngineString> names = page.getVariableNames();
        ASSERT_EQ(names.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i].name);
            EXPECT_STREQ(names[i].c_str(), expected[i].name);
            EXPECT_EQ(page.getKind(expected[i].name), expected[i].kind);
            EXPECT_STREQ(page.getRange(expected[i].name), expected[i].range);
            if (expected[i].kind == Kind::EK_STRING) EXPECT_TRUE(page.isButton(expected[i].name));
        }
    }

    MetaType carType, packType;
};

} // namespace

TEST_F(VehicleDebugPageTest, EntriesInOrderWithTheLeanGroupsOnlyOnAJetpack) {
    TestVehicle* car = Make(carType, "Car_1");
    car->CreateDebugPage();
    ASSERT_NE(car->GetDebugPage(), nullptr);
    EXPECT_STREQ(car->GetDebugPage()->getName().c_str(), "Car_1");
    EXPECT_EQ(quarra::Tweakable::find("Car_1"), car->GetDebugPage());
    std::vector<Entry> named = kCommon;
    named.push_back({"Disable", Kind::EK_STRING, ""});
    ExpectEntries(*car->GetDebugPage(), named);
    EXPECT_TRUE(car->GetDebugPage()->getRoot().children.empty()) << "no groups on a car";
    // Asked again: the same page.
    VehicleDebugPage* first = car->GetDebugPage();
    car->CreateDebugPage();
    EXPECT_EQ(car->GetDebugPage(), first);
    car->Unload();

    TestVehicle* pack = Make(packType, "");
    pack->CreateDebugPage();
    std::vector<Entry> all = kLean;
    all.insert(all.end(), kCommon.begin(), kCommon.end());
    all.push_back({"Despawn", Kind::EK_STRING, ""});
    ExpectEntries(*pack->GetDebugPage(), all);
    const quarra::Tweakable::TweakGroup& root = pack->GetDebugPage()->getRoot();
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_STREQ(root.children[0].name.c_str(), "Lean");
    ASSERT_EQ(root.children[0].children.size(), 1u);
    EXPECT_STREQ(root.children[0].children[0].name.c_str(), "Smoothing");
    // The lean's switches are the process-wide ones the jetpack blend reads.
    EXPECT_EQ(pack->GetDebugPage()->getBinding("Max horizontal rate"), &Character::s_lean.maxHorizontalRate);
    EXPECT_EQ(pack->GetDebugPage()->getBinding("Update lean from jetpack"), &JetpackTuning::Get().updateLeanFromJetpack);
    pack->Unload();
}

TEST_F(VehicleDebugPageTest, ChangesAndButtonsActOnTheVehicle) {
    TestVehicle* car = Make(carType, "Car_2");
    car->CreateDebugPage();
    VehicleDebugPage* page = car->GetDebugPage();
    ASSERT_NE(page, nullptr);

    // The debug switches are the vehicle's own.
    EXPECT_TRUE(page->setBool("Debug damage", true));
    EXPECT_TRUE(car->m_debugDamage);
    EXPECT_TRUE(page->setBool("Debug velocity", true));
    EXPECT_TRUE(car->m_debugVelocity);

    // Damage percent: the health becomes the rest of the maximum.
    struct Damage {
        int32_t percent, health;
    } damages[] = {{30, 140}, {0, 200}, {100, 0}};
    for (const Damage& d : damages) {
        car->m_health = car->m_maxHealth;
        EXPECT_TRUE(page->setInt("Damage percent", d.percent));
        EXPECT_EQ(car->m_health, d.health) << d.percent;
    }
    car->m_health = car->m_maxHealth;

    // Immobilize and Mobilize: the body frozen and back (each only from the other state).
    EXPECT_TRUE(page->press("Immobilize"));
    EXPECT_TRUE(car->m_kinematic);
    EXPECT_TRUE(page->press("Immobilize"));
    EXPECT_TRUE(car->m_kinematic);
    EXPECT_TRUE(page->press("Mobilize"));
    EXPECT_FALSE(car->m_kinematic);

    // Set on fire, and off again: both fire clocks restarted each time.
    car->m_fireStartTime = car->m_fireDamageTime = 1;
    EXPECT_TRUE(page->setBool("Set on fire", true));
    EXPECT_TRUE(car->m_onFire);
    EXPECT_NE(car->m_fireStartTime, 1u);
    EXPECT_EQ(car->m_fireDamageTime, car->m_fireStartTime);
    EXPECT_TRUE(page->setBool("Set on fire", false));
    EXPECT_FALSE(car->m_onFire);

    // Can despawn: the object flag 0x80.
    car->flags &= ~uint32_t(0x80);
    EXPECT_TRUE(page->setBool("Can despawn", true));
    EXPECT_NE(car->flags & 0x80u, 0u);
    EXPECT_TRUE(page->setBool("Can despawn", false));
    EXPECT_EQ(car->flags & 0x80u, 0u);

    // The debug camera round the vehicle, and back to the player's camera.
    EXPECT_TRUE(page->press("Debug camera"));
    EXPECT_EQ(CameraManager::GetInstance()->GetActiveKind(), 5);
    EXPECT_TRUE(page->press("Debug camera"));
    EXPECT_EQ(CameraManager::GetInstance()->GetActiveKind(), 0);

    // The buttons without an action do nothing; the doors' buttons on a vehicle without doors
    // neither.
    for (const char* button : {"Debug occupants", "Debug doors state", "Open all doors", "Close all doors", "Reset doors",
                               "Add occupant tabs"})
        EXPECT_TRUE(page->press(button)) << button;
    EXPECT_EQ(car->m_health, car->m_maxHealth);

    // Explode, then Destroy on another: both wreck the vehicle.
    EXPECT_TRUE(page->press("Explode"));
    EXPECT_TRUE(car->m_exploded);
    car->Unload();
    TestVehicle* other = Make(carType, "Car_3");
    other->CreateDebugPage();
    EXPECT_TRUE(other->GetDebugPage()->press("Destroy"));
    EXPECT_TRUE(other->m_exploded);
    other->Unload();
}

// "Disable" (a named vehicle) and "Despawn" (an unnamed one): the vehicle leaves the world for
// the deferred list at once, the page lives on through its handler and after it, and the purge
// takes the page with the vehicle's body (the named one is put away) or with the vehicle (the
// other is deleted). Under ASan a page freed inside its handler reads freed memory.
TEST_F(VehicleDebugPageTest, DisableAndDespawnRemoveTheVehicleAfterTheHandler) {
    GameObjectManager* manager = GameObjectManager::GetInstance();
    for (const char* name : {"Car_named", ""}) {
        SCOPED_TRACE(*name ? "named" : "unnamed");
        TestVehicle* car = Make(carType, name);
        manager->AddToList(car, 0);
        car->CreateDebugPage();
        VehicleDebugPage* page = car->GetDebugPage();
        const char* button = *name ? "Disable" : "Despawn";
        ASSERT_TRUE(page->isButton(button));
        EXPECT_TRUE(page->press(button));
        EXPECT_TRUE(manager->IsPendingDeletion(car));
        // The page is still whole; pressing again changes nothing.
        EXPECT_EQ(car->GetDebugPage(), page);
        EXPECT_TRUE(page->press(button));
        EXPECT_TRUE(manager->IsPendingDeletion(car));
        EXPECT_EQ(quarra::Tweakable::find(page->getName().c_str()), page);
        const std::string title = page->getName().c_str();
        manager->PurgeDeleted();
        EXPECT_EQ(quarra::Tweakable::find(title.c_str()), nullptr) << "the purge took the page";
        if (*name) {
            // Put away, body and page released: releasing again is harmless.
            EXPECT_EQ(car->GetDebugPage(), nullptr);
            car->ReleaseDebugPage();
            car->ReleaseBody();
            manager->RemoveFromList(car);
            car->Unload();
        }
    }
}

TEST_F(VehicleDebugPageTest, ReleaseBodyReleasesThePageAndReleasingTwiceIsHarmless) {
    TestVehicle* car = Make(carType, "Car_4");
    car->CreateDebugPage();
    ASSERT_NE(quarra::Tweakable::find("Car_4"), nullptr);
    car->ReleaseBody();
    EXPECT_EQ(car->GetDebugPage(), nullptr);
    EXPECT_EQ(quarra::Tweakable::find("Car_4"), nullptr);
    car->ReleaseDebugPage();
    car->ReleaseDebugPage();
    // A new page after the release; the vehicle's end takes it.
    car->CreateDebugPage();
    EXPECT_NE(quarra::Tweakable::find("Car_4"), nullptr);
    car->Unload();
    EXPECT_EQ(quarra::Tweakable::find("Car_4"), nullptr);
}
