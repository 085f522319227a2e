// The weapons of the generated default city: every kind made from its metatype at the game's
// index, on the models, effect scenes and projectile model the city generator writes, read back
// through the scene database with the GLES2 driver (whose renderers keep the effects'
// techniques). The model's nodes the weapon looks up, the second model, the chainsaw's effects,
// the projectiles on their dummies, the clips, the muzzle flash's technique and the vehicles'
// weapon factory.
#include "../World/LevelObjectKit.h"
#include "../../GLApplication.h"

#include "Core/Application.h"
#include "Core/SceneLoading.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Weapon/Projectile.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/PooledNode.h"
#include "IO/Audio/SoundManager.h"

#include "quarra/gui/ITimelineController.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using quarra::ISceneNode;

// The build's generated city (the city_data target writes it).
std::string CityData() {
    // An unset or empty variable gives "./data", which is relative to the current folder. The call
    // must therefore come before SetUp enters the pack folder.
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return std::string(dir && *dir ? dir : ".") + "/data";
}

// Shared fixture: it brings up an off-screen GL screen and the application, points both model
// makers at the real scene loader and reads the metatypes, so Make can build a weapon from city
// data. The tests change process-wide state (current folder, platform shell, node maker, sound
// emitters), which TearDown puts back for the next test.
class CityWeapons : public leveltest::LevelObjects {
protected:
    // The order matters: the screen is attached before the application starts on it, and the
    // loader needs the running application and its driver.
    void SetUp() override {
        SoundManager::GetInstance()->ResetEmitters();
        // A fatal failure inside the helper only leaves the helper; the wrapper makes SetUp stop
        // as well, so no application is started without a screen.
        ASSERT_NO_FATAL_FAILURE(gametest::AttachOffscreenScreen(shell_, target_));
        app_ = std::make_unique<gametest::GLApplication>(CityData(), folders_.path());
        ASSERT_NE(Application::GetVideoDriver(), nullptr);
        // The pack folder becomes the current folder, as at start-up.
        ASSERT_TRUE(app_->EnterPackFolder(app_->GetDevice()));
        // One loader serves both the level objects and the scene node manager. It captures
        // nothing, so it can outlive SetUp.
        const auto load = [](const std::string& file) { return Application::LoadScene(file.c_str(), true); };
        SetSceneNodeMaker(load);
        SceneNodeManager::GetInstance()->SetModelMaker(load);
        // The relative path resolves only because the pack folder has been entered above.
        manager->LoadMetaTypes("./metatypes.gmap");
    }
    // Takes things down from the top: weapons with their scene nodes first, then the level, then
    // the application, and last the GL target it drew on.
    void TearDown() override {
        for (Weapon* w : made_) w->Unload();
        made_.clear();
        Clean();
        SetSceneNodeMaker(nullptr);
        SoundManager::GetInstance()->ResetEmitters();
        app_.reset();
        target_.reset();
        kztest::resetGLBindings();
        // The shell is a member of the fixture and dies with it, so the platform must let go of it
        // here.
        kzf::AppPlatform::Get()->SetShell(nullptr);
        // Without this the next fixture would start inside the pack folder and record that as its
        // own starting folder.
        EXPECT_EQ(chdir(cwd_.c_str()), 0);
    }

    // The weapon of a kind, made from its metatype as an inventory makes it.
    Weapon* Make(int32_t kind) {
        // Gives null when the metatype yields no object or one that isn't a weapon. In the second
        // case the object is unloaded at once, since no caller would ever see it; a weapon is
        // noted in made_ for TearDown to unload.
        LevelObject* made = manager->CreateFromMetaType(Weapon::GetKindMetaType(kind));
        auto* weapon = dynamic_cast<Weapon*>(made);
        if (!weapon && made) made->Unload();
        if (weapon) made_.push_back(weapon);
        return weapon;
    }
    // A null model gives null, as does an id that isn't found. The result is a bare pointer that
    // holds no reference, so it is good only while the model lives.
    static ISceneNode* Node(ISceneNode* model, const char* id) { return model ? model->findNodeByUID(id).get() : nullptr; }
    // The technique a node's first material draws with, by name.
    static std::string Technique(ISceneNode* model, const char* id) {
        // Each way of failing has its own word, so a failed comparison tells what was absent.
        // "none" covers both a missing node and one without materials, which is what the weapons
        // that aren't guns are expected to give for the flash.
        ISceneNode* node = Node(model, id);
        if (!node || node->getMaterialCount() == 0) return "none";
        quarra::RefPtr<quarra::CMaterial> material = node->getMaterial(0);
        const quarra::CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
        if (!renderer) return "no renderer";
        // The material stores its technique as a number, so the name is found by asking the
        // renderer for the number of each known name; "?" means it matched neither.
        const uint8_t id8 = material->getBaseTechnique();
        return renderer->getTechniqueID("default") == id8 ? "default" : renderer->getTechniqueID("body") == id8 ? "body" : "?";
    }

    // Filled when the fixture is constructed, before SetUp changes folder. With a null buffer
    // getcwd allocates the string itself, hence the free.
    std::string cwd_ = [] {
        char* cwd = getcwd(nullptr, 0);
        std::string out = cwd ? cwd : ".";
        std::free(cwd);
        return out;
    }();
    kztest::TempDir folders_;
    gametest::TwoScreenShell shell_;
    std::unique_ptr<kztest::GLOffscreenTarget> target_;
    std::unique_ptr<gametest::GLApplication> app_;
    // Only weapons from Make are listed. Those from the mounted weapon factory are released by the
    // test that makes them.
    std::vector<Weapon*> made_;
};

TEST_F(CityWeapons, EveryKindIsMadeFromItsMetatypeWithTheNodesItsFamilyNeeds) {
    // Guards the lookups below: the list must reach at least index 521.
    ASSERT_GT(manager->metaTypes.size(), 521u);
    // Nodes by family: hand dummy, rocket dummy, flash dummy (mounted only), muzzle flash and
    // clips (guns), the second model (double versions), the chainsaw's dummies.
    for (int32_t kind = 1; kind <= Weapon::kKindCount; ++kind) {
        Weapon* w = Make(kind);
        ASSERT_NE(w, nullptr) << kind;
        EXPECT_EQ(w->GetWeaponId(), kind);
        EXPECT_EQ(w->metaTypeIndex, Weapon::GetKindMetaType(kind)) << kind;
        // The last kind and the kinds named "INVALID" are left out of the name check, though the
        // rest of the loop still covers them.
        if (kind < Weapon::kKindCount && std::strcmp(Weapon::GetKindName(kind), "INVALID") != 0)
            EXPECT_EQ(w->name, std::string("Weapon_") + Weapon::GetKindName(kind));
        // The expectations come from the kind number alone. Kind 9 is a twin and not mounted, so
        // it needs a second model but no flash dummy; kind 40 is mounted, so it counts as a gun
        // whatever IsFirearmKind says and needs flash and rocket dummies.
        const bool mounted = kind >= 36;
        const bool gun = Weapon::IsFirearmKind(kind) || mounted;
        const bool twin = kind == 9 || kind == 11 || kind == 13 || kind == 15 || kind == 17 || kind == 21;
        EXPECT_EQ(w->IsExcludedFromArsenal(), mounted) << kind;
        EXPECT_EQ(w->IsMelee(), kind <= 7) << kind;
        EXPECT_EQ(w->HasSecondModel(), twin) << kind;
        if (kind == 1) {
            EXPECT_EQ(w->sceneNode, nullptr) << "bare hands have no model";
            continue;
        }
        ISceneNode* model = w->sceneNode.get();
        ASSERT_NE(model, nullptr) << kind;
        EXPECT_EQ(model->getParent(), nullptr) << kind << ": off the world's tree until drawn";
        // Equality alone would also hold if both sides were null, so the next check demands that
        // the dummy exists.
        EXPECT_EQ(w->handDummy, Node(model, "hand_dummy-node")) << kind;
        EXPECT_NE(w->handDummy, nullptr) << kind;
        EXPECT_EQ(w->flashDummy != nullptr, mounted) << kind;
        if (mounted) {
            EXPECT_EQ(w->flashDummy, Node(model, "flash_dummy_gun-node")) << kind;
        }
        EXPECT_EQ(w->rocketDummy != nullptr, mounted || (kind >= 33 && kind <= 35)) << kind;
        EXPECT_EQ(w->shootAnimator != nullptr, gun) << kind;
        EXPECT_EQ(Technique(model, "muzzle_flash-mesh"), gun ? "default" : "none") << kind;
        EXPECT_EQ(Technique(model, "pos-mesh"), "body") << kind << ": only the flash changes technique";
        EXPECT_EQ(w->secondModel != nullptr, twin) << kind;
        if (twin) {
            ASSERT_NE(w->secondModel, nullptr);
            // The second model must be an instance of its own, with its own hand dummy and
            // animator; sharing them would tie both guns to one clip and one place.
            EXPECT_NE(w->secondModel.get(), model);
            EXPECT_EQ(w->secondHandDummy, Node(w->secondModel.get(), "hand_dummy-node")) << kind;
            EXPECT_NE(w->secondHandDummy, nullptr) << kind;
            EXPECT_NE(w->secondShootAnimator, nullptr) << kind;
            EXPECT_NE(w->secondShootAnimator, w->shootAnimator) << kind;
            EXPECT_EQ(Technique(w->secondModel.get(), "muzzle_flash-mesh"), "default") << kind;
        }
        EXPECT_EQ(w->bloodEffect != nullptr, kind == 6) << kind;
        EXPECT_EQ(w->smokeEffect != nullptr, kind == 6) << kind;
    }
}

TEST_F(CityWeapons, AGunPlaysItsClipsAndShowsWithoutItsPlaceMarker) {
    Weapon* pistol = Make(9);
    ASSERT_NE(pistol, nullptr);
    ASSERT_NE(pistol->shootAnimator, nullptr);
    // The order counts: "idle" comes last and stays the current clip, which the start time of 100
    // checked after the loop relies on.
    for (const char* clip : {"shoot", "idle"}) {
        pistol->PlayClip(clip);
        EXPECT_EQ(pistol->shootAnimator->getSpeed(), 1.0f) << clip;
        EXPECT_EQ(pistol->shootAnimator->Time, pistol->shootAnimator->Start) << clip;
    }
    EXPECT_EQ(pistol->shootAnimator->Start, 100.0f) << "the idle clip follows the shot";
    // setClipByName answers with an index, and a negative one means the model has no such clip.
    EXPECT_GE(pistol->shootAnimator->setClipByName("shoot"), 0);
    EXPECT_LT(pistol->shootAnimator->setClipByName("reload"), 0);

    pistol->flags |= Weapon::kFlagDrawn;
    pistol->Show();
    EXPECT_TRUE(pistol->sceneNode->isVisible());
    EXPECT_TRUE(pistol->secondModel->isVisible());
    EXPECT_FALSE(Node(pistol->sceneNode.get(), "pos")->isVisible());
    EXPECT_TRUE(Node(pistol->secondModel.get(), "pos")->isVisible()) << "only the main model's marker hides";
    pistol->Hide();
    EXPECT_FALSE(pistol->sceneNode->isVisible());
    EXPECT_FALSE(pistol->secondModel->isVisible());
    // Nothing is checked afterwards; the call only has to return when given null.
    pistol->DrawDebug(nullptr);
}

TEST_F(CityWeapons, TheChainsawsEffectsWaitHiddenAndStoppedUnderTheirDummies) {
    Weapon* saw = Make(6);
    ASSERT_NE(saw, nullptr);
    ASSERT_EQ(saw->metaTypeIndex, Weapon::kChainsawMetaType);
    ISceneNode* model = saw->sceneNode.get();
    ASSERT_NE(saw->bloodDummy, nullptr);
    ASSERT_NE(saw->smokeDummy, nullptr);
    EXPECT_EQ(saw->bloodDummy, Node(model, "p_bloodsplatter_00-node"));
    EXPECT_EQ(saw->smokeDummy, Node(model, "p_smokesparks_00-node"));
    // Both effects must meet the same conditions, so each is paired with its dummy and checked in
    // one loop.
    for (auto [effect, dummy] : {std::pair{saw->bloodEffect.get(), saw->bloodDummy},
                                 std::pair{saw->smokeEffect.get(), saw->smokeDummy}}) {
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->getParent(), dummy);
        EXPECT_FALSE(effect->isVisible());
        quarra::IClipTimelineController* clip = FirstClipController(effect);
        ASSERT_NE(clip, nullptr) << "the effect scene's pulse";
        // Stopped means two things together: time moved to the clip's end and speed zero. Starting
        // sets the time back to the start and the speed to 1.
        EXPECT_EQ(clip->Time, clip->End) << "stopped at its end";
        EXPECT_EQ(clip->getSpeed(), 0.0f);
    }
    saw->StartChainsawSmoke();
    quarra::IClipTimelineController* smoke = FirstClipController(saw->smokeEffect.get());
    EXPECT_TRUE(saw->smokeEffect->isVisible());
    EXPECT_EQ(smoke->Time, smoke->Start);
    EXPECT_EQ(smoke->getSpeed(), 1.0f);
    // Holstering stops the clip but leaves visibility alone, so code that needs the smoke gone
    // can't rely on it.
    saw->OnHolster();
    EXPECT_EQ(smoke->Time, smoke->End);
    EXPECT_EQ(smoke->getSpeed(), 0.0f);
    EXPECT_TRUE(saw->smokeEffect->isVisible()) << "a stopped effect stays shown";
}

TEST_F(CityWeapons, ProjectilesArePreparedAtLoadOnTheDummyOfTheirFamily) {
    struct Case {
        int32_t kind;
        int32_t projectileMetaType;
        const char* dummy;   // null: attached nowhere
        // Expected X scale of the projectile's node: 1 on the rocket dummies, 0.01 for what is
        // held or thrown. For example kind 30 makes metatype 37, hung from the hand dummy at 0.01.
        float scale;
    } cases[] = {
        {33, 389, "rocket_dummy_gun-node", 1.0f},   // launcher
        {34, 270, "rocket_dummy_gun-node", 1.0f},
        {40, 67, "rocket_dummy_gun-node", 1.0f},    // the tank's cannon
        {42, 68, "rocket_dummy_gun-node", 1.0f},
        {30, 37, "hand_dummy-node", 0.01f},         // the football in the hand
        {29, 325, nullptr, 0.01f},                  // thrown: no flash dummy on foot
        {28, 267, nullptr, 0.01f},
    };
    for (const Case& c : cases) {
        Weapon* w = Make(c.kind);
        ASSERT_NE(w, nullptr) << c.kind;
        ASSERT_NE(w->projectile, nullptr) << c.kind;
        EXPECT_EQ(w->projectile->metaTypeIndex, c.projectileMetaType) << c.kind;
        ISceneNode* node = w->projectile->sceneNode.get();
        ASSERT_NE(node, nullptr) << c.kind << ": the projectile's own model";
        // The dummy is looked up in this weapon's own model, so a projectile hung on another
        // weapon's node would fail.
        EXPECT_EQ(node->getParent(), c.dummy ? Node(w->sceneNode.get(), c.dummy) : nullptr) << c.kind;
        EXPECT_TRUE(node->isVisible()) << c.kind;
        EXPECT_FLOAT_EQ(node->getScale().X, c.scale) << c.kind;
        // The test never sets this flag; the weapon must already carry it once made.
        EXPECT_TRUE(w->flags & Weapon::kFlagDrawn) << c.kind;
    }
    // Only the grenade launcher's projectile carries a fuse.
    EXPECT_EQ(Make(28)->GetProjectileFuse(), 2500);
    EXPECT_EQ(Make(33)->GetProjectileFuse(), 0);
    // Weapons without projectiles prepare none.
    EXPECT_EQ(Make(8)->projectile, nullptr);
    // A weapon without projectiles must also refuse when asked directly, rather than only skip the
    // step at load.
    EXPECT_FALSE(Make(8)->PrepareProjectile(nullptr));
}

TEST_F(CityWeapons, TheVehiclesFactoryMakesAMountedWeaponOfItsKindsMetatype) {
    // Made through the factory rather than Make, so TearDown doesn't know it and the releases at
    // the end are needed.
    Weapon* cannon = Weapon::CreateMountedWeapon(40);
    ASSERT_NE(cannon, nullptr);
    EXPECT_EQ(cannon->metaTypeIndex, 493);
    EXPECT_EQ(cannon->name, "Weapon_TankCannon");
    EXPECT_TRUE(cannon->IsExcludedFromArsenal());
    ASSERT_NE(cannon->sceneNode, nullptr);
    EXPECT_EQ(cannon->flashDummy, Node(cannon->sceneNode.get(), "flash_dummy_gun-node"));
    EXPECT_NE(Node(cannon->sceneNode.get(), "gun_barrel-node"), nullptr) << "the vehicle turns it";
    ASSERT_NE(cannon->projectile, nullptr);
    // The loaded shell hangs from the same rocket dummy the weapon looked up, and so moves with
    // the model.
    EXPECT_EQ(cannon->projectile->sceneNode->getParent(), cannon->rocketDummy);
    // The stand-in's path still gives a weapon when the level has no such template; outside
    // 1..43 nothing.
    manager->metaTypes.clear();
    // The index is rebuilt after the list is emptied so that lookups match it. The cannon made
    // earlier stays alive through this and is released later without its template.
    manager->IndexMetaTypes();
    Weapon* bare = Weapon::CreateMountedWeapon(36);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetWeaponId(), 36);
    EXPECT_TRUE(bare->IsExcludedFromArsenal());
    EXPECT_EQ(bare->sceneNode, nullptr);
    // 0 and 44 are the nearest values outside the range on either side.
    EXPECT_EQ(Weapon::CreateMountedWeapon(0), nullptr);
    EXPECT_EQ(Weapon::CreateMountedWeapon(44), nullptr);
    // Released, both are unloaded and freed with all they hold (the sanitiser checks).
    Weapon::ReleaseMountedWeapon(cannon);
    Weapon::ReleaseMountedWeapon(bare);
    // Releasing null must be harmless, so a caller may pass on a failed creation's result
    // unchecked.
    Weapon::ReleaseMountedWeapon(nullptr);
}

} // namespace
