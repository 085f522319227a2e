// The target lock marker on the generated city's "./sfx_lock.bdae" (and on broken markers
// written with the same tool): construction, targets by class, the health colour and its blink,
// the size by distance, the shoot ring by the player's weapon heat, the cinematic, the dead
// target, the aiming player, and its end.
#include "../Vehicles/VehicleKit.h"
#include "../../DeviceApplication.h"
#include "../../LogCapture.h"
#include "GameClockKit.h"

#include "Core/StandInCalls.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Lock.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"

#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/EShaderParameterType.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <string>
#include <unistd.h>

namespace {

using quarra::ISceneNode;
using quarra::RefPtr;
using quarra::vector3d;

// The transform is brought up to date by hand because this node joins no scene that would do it,
// so its absolute position is right as soon as the function returns.
RefPtr<ISceneNode> Node(const vector3d& at = {}) {
    RefPtr<ISceneNode> node(new quarra::CEmptySceneNode(-1));
    node->setPosition(at);
    node->updateAbsoluteTransformation(true);
    return node;
}

// A level object of class Base with a metatype of its own, a node and a place.
template <class Base>
class TargetOf : public Base {
public:
    // The base is built first and then pointed at this object's own metatype and node. Since
    // metaType holds the address of a member, the object has to stay where it was made for as long
    // as it is used.
    TargetOf(const char* label, uint64_t kindMask, bool vehicle, const vector3d& at) : Base(false), position(at) {
        this->name = label;
        type.kindMask = kindMask;
        type.isVehicle = vehicle;
        this->metaType = &type;
        this->sceneNode = Node(at);
    }
    // Members are destroyed before the base class destructor runs, so the pointer to `type` is
    // cleared here. Otherwise the base would be left holding the address of a metatype that is
    // already gone.
    ~TargetOf() override { this->metaType = nullptr; }
    // The answer comes from the field, not from the scene node, so a test moves the target by
    // assigning `position` while its node stays where the constructor put it.
    vector3d GetPosition() const override { return position; }
    MetaType type;
    vector3d position;
};

// A target whose health is fixed at full, so it never counts as dead. Its scale of 3 and height of
// 250 differ from what a character or a vehicle gives, which shows where the marker's values came
// from.
class Prop : public TargetOf<LevelObject> {
public:
    Prop(const char* label, uint64_t kindMask) : TargetOf(label, kindMask, false, {}) {}
    int32_t GetHealth() const override { return 100; }
    int32_t GetMaxHealth() const override { return 100; }
    float GetLockScale() const override { return 3.0f; }
    float GetLockHeight() const override { return 250.0f; }
};

using Person = TargetOf<Character>;
using Car = TargetOf<TestVehicle>;

// Single bits of kindMask: 1 << 1 is 2 and 1 << 3 is 8. The cars and the unclassed prop below use
// a mask of 0, and the cars are told apart by isVehicle.
constexpr uint64_t kCharacterMask = 1ull << 1;
constexpr uint64_t kPropMask = 1ull << 3;

// A marker scene written with the city's model tool: the generator's nodes unless told.
bool WriteMarker(const std::string& file, const std::string& spec) {
    // The tool reads its description from a file, so the text is put beside the output, at
    // "sfx_lock.bdae.txt" for "sfx_lock.bdae". The file is closed before the tool starts, so that
    // all of the text is on disk.
    const std::string specFile = file + ".txt";
    FILE* f = std::fopen(specFile.c_str(), "w");
    if (!f) return false;
    std::fputs(spec.c_str(), f);
    std::fclose(f);
    // The tool path and both file names are quoted because they pass through a command line. A
    // result of 0 is success; everything else returns false and stops the calling test at its
    // assertion.
    return kztest::run(kztest::shellQuote(KZ_CITY_ASSETS) + " model " + kztest::shellQuote(file) + " " +
                       kztest::shellQuote(specFile)) == 0;
}

// The marker is loaded through a relative path, so each test runs with the application's data
// directory as its working directory. The lock, the player object, the cinematic flag and the
// controls outlive a test and are therefore reset on both sides of it.
class LockMarker : public ::testing::Test {
protected:
    void SetUp() override {
        char* cwd = getcwd(nullptr, 0);
        // Saved before the chdir below so that TearDown can go back. With a null buffer getcwd
        // allocates the string, which is why it is freed once copied.
        cwd_ = cwd ? cwd : ".";
        std::free(cwd);
        const std::vector<uint8_t> bytes = kztest::readFile(std::string(KZ_CITY_DATA) + "/_pack/sfx_lock.bdae");
        ASSERT_FALSE(bytes.empty()) << "the generator writes the marker";
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/sfx_lock.bdae", bytes.data(), bytes.size()));
        ASSERT_EQ(chdir(app_.data().c_str()), 0);
        // Drops a marker that may be left from before, so that the first GetInstance of the test
        // loads the file just copied into this directory.
        Lock::Destroy();
        ScriptManager::GetInstance()->SetCinematicPlaying(false);
        CControlManager::GetInstance()->Reset();
        player_.type.kind = Character::kPlayerKind;
        SetPlayerObject(&player_);
    }
    // The lock goes first, while the player and the application still exist. The player pointer is
    // cleared here because player_ is destroyed with the fixture straight after.
    void TearDown() override {
        Lock::Destroy();
        SetPlayerObject(nullptr);
        ScriptManager::GetInstance()->SetCinematicPlaying(false);
        CControlManager::GetInstance()->Reset();
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
    }
    std::string cwd_;
    gametest::DeviceApplication app_{0};
    // Time stands at 50000 until a test changes `now`, so blink times can be compared exactly.
    gameclock::ScopedClock clock_{50000};
    Person player_{"player", kCharacterMask, false, {0, 0, 0}};
};

TEST_F(LockMarker, ConstructionTakesTheNamedNodesAndAPrivateMaterial) {
    Lock* lock = Lock::GetInstance();
    ASSERT_TRUE(lock->IsUsable());
    EXPECT_EQ(Lock::GetInstance(), lock);
    EXPECT_STREQ(lock->softNode->getName(), "target_soft");
    EXPECT_STREQ(lock->hardNode->getName(), "target_hard");
    EXPECT_STREQ(lock->shootNode->getName(), "target_shoot");
    // The node named "target_mesh" holds the mesh that draws.
    ASSERT_NE(lock->meshNode->getParent(), nullptr);
    EXPECT_STREQ(lock->meshNode->getParent()->getName(), "target_mesh");
    EXPECT_GT(lock->meshNode->getMaterialCount(), 0u);
    EXPECT_EQ(lock->meshNode->getRenderingLayer(), -2);
    EXPECT_EQ(lock->meshNode->getMaterial(0).get(), lock->material.get()) << "the mesh draws with the copy";
    EXPECT_EQ(lock->baseScale, 1.0f);
    EXPECT_EQ(lock->heatScale, 1.0f);
    EXPECT_EQ(lock->shootScale, 0.0f);
    EXPECT_EQ(lock->target, nullptr);
    EXPECT_EQ(lock->blinkStart, clock_.now);
    EXPECT_FALSE(lock->marker->isVisible());
    EXPECT_EQ(lock->marker->getParent(), nullptr);
    // The render states: blended without the depth test; technique 0 adds.
    const quarra::CMaterialRenderer* renderer = lock->material->getRenderer();
    const quarra::SRenderState& state = renderer->getPass(lock->material->getTechnique(), 0)->RenderState;
    EXPECT_EQ(state.BlendEnable, 1u);
    EXPECT_EQ(state.DepthTestEnable, 0u);
    const quarra::SRenderState& first = renderer->getPass(0, 0)->RenderState;
    EXPECT_EQ(uint32_t(first.RedMask + first.GreenMask + first.BlueMask + first.AlphaMask), 4u);
    // Source sits in the low four bits and destination in the next four: both factors at 1 give 1
    // | 1 << 4 = 1 | 16 = 17.
    EXPECT_EQ(uint32_t(first.BlendFactorSrc | first.BlendFactorDest << 4), 17u);

    // The scene file's own mesh keeps its own material: the marker's is a copy.
    RefPtr<ISceneNode> other = Application::LoadSceneNode("./sfx_lock.bdae");
    ASSERT_NE(other, nullptr);
    RefPtr<ISceneNode> otherMesh = other->findNodeByUID("target_mesh-mesh");
    ASSERT_NE(otherMesh, nullptr);
    RefPtr<quarra::CMaterial> own = otherMesh->getMaterial(0);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own.get(), lock->material.get());
    Person man("man", kCharacterMask, false, {100, 0, 0});
    man.m_health = 0;
    man.m_maxHealth = 100;
    lock->SetTarget(&man, false);
    // Health 0 of 100 gives pure red, and the soft lock gives alpha 80. SetTarget alone sets the
    // colour; no Update is needed first.
    EXPECT_EQ(lock->GetColor(), quarra::color(255, 0, 0, 80));
    // The lock keeps a pointer to its target and lives until TearDown, so it has to let go before
    // `man` leaves scope.
    lock->SetTarget(nullptr);
}

TEST_F(LockMarker, AMarkerSceneThatLacksAPartLogsOnceAndDoesNothing) {
    const std::string base = "effect Lock default\ntexture sfx_fire.tga\ntint\nnode lock -\n";
    // An empty spec means that no file is written at all. The last case does have a quad, but
    // under target_shoot, so having a mesh somewhere in the scene is not enough.
    const struct {
        const char* what;
        std::string spec;
    } cases[] = {
        {"no file", ""},
        {"no hard node", base + "node target_soft lock\nnode target_shoot lock\nnode target_mesh lock\n"
                                "quad target_mesh -10 -10 10 10 0 1 1\n"},
        {"no mesh node", base + "node target_soft lock\nnode target_hard lock\nnode target_shoot lock\n"
                                "quad target_shoot -10 -10 10 10 0 1 1\n"},
    };
    Person man("man", kCharacterMask, false, {100, 0, 0});
    for (const auto& c : cases) {
        // The working directory is the data directory, so this removes the same file that
        // WriteMarker creates by its full path. Without it the "no file" case would load the copy
        // made in SetUp.
        std::remove("sfx_lock.bdae");
        if (!c.spec.empty()) {
            ASSERT_TRUE(WriteMarker(app_.data() + "/sfx_lock.bdae", c.spec)) << c.what;
        }
        // Capturing has to start before GetInstance, since the message is written while the marker
        // is being loaded.
        gametest::LogCapture log;
        Lock* lock = Lock::GetInstance();
        EXPECT_FALSE(lock->IsUsable()) << c.what;
        EXPECT_TRUE(log.contains("Lock: the marker scene ./sfx_lock.bdae")) << c.what << log.text();
        // An unusable lock still remembers its target, while the calls that follow must get by
        // without the nodes it failed to find.
        lock->SetTarget(&man, true);
        EXPECT_EQ(lock->GetTarget(), &man);
        lock->SetColor(false);
        lock->Update();
        lock->SetTarget(nullptr);
        // The first call makes the next case load its own scene; the second checks that destroying
        // with no marker alive is harmless.
        Lock::Destroy();
        Lock::Destroy();
    }
}

TEST_F(LockMarker, TargetsByClass) {
    Lock* lock = Lock::GetInstance();
    ASSERT_TRUE(lock->IsUsable());
    Person man("man", kCharacterMask, false, {100, 0, 0});
    RefPtr<ISceneNode> coverAim = Node(), standingAim = Node();
    man.m_aimNodes[0] = coverAim.get();
    man.m_aimNodes[1] = standingAim.get();
    Car car("car", 0, true, {0, 500, 0});
    // The expected height is 100 - 30 = 70, which appears as z in the table below.
    car.m_lockHeightCorrection = 30.0f;
    Prop prop("prop", kPropMask);
    Prop plain("plain", 0);
    struct Case {
        const char* what;
        LevelObject* target;
        bool hard;
        ISceneNode* parent;
        vector3d at;
        float scale;
    };
    // The order matters: the last object belongs to no class, so it must leave the parent, place
    // and scale that the prop before it set. Only the target, the hard node and the blink start
    // change for it.
    const Case cases[] = {
        {"a character: its second aim node", &man, false, standingAim.get(), {0, 0, 0}, 1.0f},
        {"a vehicle: 100 above less its correction", &car, true, car.sceneNode.get(), {0, 0, 70}, 2.0f},
        {"a lockable prop: its scale and height", &prop, false, prop.sceneNode.get(), {0, 0, 250}, 3.0f},
        {"an unclassed object leaves the marker", &plain, true, prop.sceneNode.get(), {0, 0, 250}, 3.0f},
    };
    for (const Case& c : cases) {
        // Time moves on before each SetTarget, so the blinkStart check passes only if every new
        // target, even the unclassed one, restarts the blink.
        clock_.now += 10;
        lock->SetTarget(c.target, c.hard);
        EXPECT_EQ(lock->GetTarget(), c.target) << c.what;
        EXPECT_EQ(lock->marker->getParent(), c.parent) << c.what;
        EXPECT_EQ(lock->marker->getPosition(), c.at) << c.what;
        EXPECT_EQ(lock->marker->getScale(), vector3d(c.scale, c.scale, c.scale)) << c.what;
        EXPECT_EQ(lock->baseScale, c.scale) << c.what;
        EXPECT_EQ(lock->hardNode->isVisible(), c.hard) << c.what;
        EXPECT_EQ(lock->blinkStart, clock_.now) << c.what;
    }
    // None hides and detaches.
    lock->marker->setVisible(true);
    // The marker was made visible by hand just above, so finding it hidden afterwards proves that
    // this call did it.
    lock->SetTarget(nullptr);
    EXPECT_FALSE(lock->marker->isVisible());
    EXPECT_EQ(lock->marker->getParent(), nullptr);
    // A character target follows its cover state every update.
    lock->SetTarget(&man);
    // Only the flag changes here. Update alone has to move the marker to aim node 0, and back to
    // node 1 when cover ends, without a new SetTarget.
    man.m_inCover = true;
    lock->Update();
    EXPECT_EQ(lock->marker->getParent(), coverAim.get());
    man.m_inCover = false;
    lock->Update();
    EXPECT_EQ(lock->marker->getParent(), standingAim.get());
    lock->SetTarget(nullptr);
}

TEST_F(LockMarker, HealthColourAlphaAndBlink) {
    Lock* lock = Lock::GetInstance();
    ASSERT_TRUE(lock->IsUsable());
    Person man("man", kCharacterMask, false, {100, 0, 0});
    struct Case {
        const char* what;
        int32_t health, maximum;
        bool knockedOut, hardLock;
        quarra::color want;
    };
    // Red and green share 255 by the health ratio: half of it is 127.5, expected as 127 and 128. A
    // maximum of zero or less counts as no health, 300 of 100 is held at full, and a knock-out
    // overrides the ratio.
    const Case cases[] = {
        {"full health, soft lock", 100, 100, false, false, {0, 255, 0, 80}},
        {"half health", 50, 100, false, false, {127, 128, 0, 80}},
        {"hard lock", 100, 100, false, true, {0, 255, 0, 255}},
        {"knocked out at full health", 100, 100, true, false, {255, 0, 0, 80}},
        {"no maximum", 50, 0, false, false, {255, 0, 0, 80}},
        {"negative maximum", 50, -10, false, false, {255, 0, 0, 80}},
        {"above the maximum", 300, 100, false, false, {0, 255, 0, 80}},
    };
    for (const Case& c : cases) {
        man.m_health = c.health;
        man.m_maxHealth = c.maximum;
        man.m_isKnockOut = c.knockedOut;
        // The player's manual lock is set together with the hard argument, so both agree on alpha
        // 255 for a hard lock and 80 for a soft one.
        player_.m_manualLock = c.hardLock;
        lock->SetTarget(&man, c.hardLock);
        EXPECT_EQ(lock->GetColor(), c.want) << c.what;
    }
    man.m_isKnockOut = false;
    player_.m_manualLock = false;
    man.m_health = man.m_maxHealth = 100;
    // The blink: health colour below 250 ms, white to 375, then a new cycle keeping the colour.
    lock->SetTarget(&man);
    const uint32_t start = clock_.now;
    // The steps run in order because blinkStart carries over. At 375 the colour is still white but
    // the cycle restarts, so 376 is 1 ms into the new cycle and shows the health colour again.
    const struct {
        uint32_t at;
        quarra::color want;
        uint32_t blinkStart;
    } steps[] = {{249, {0, 255, 0, 80}, start},
                 {250, {255, 255, 255, 80}, start},
                 {374, {255, 255, 255, 80}, start},
                 {375, {255, 255, 255, 80}, start + 375},
                 {376, {0, 255, 0, 80}, start + 375}};
    for (const auto& s : steps) {
        clock_.now = start + s.at;
        lock->Update();
        EXPECT_EQ(lock->GetColor(), s.want) << s.at;
        EXPECT_EQ(lock->blinkStart, s.blinkStart) << s.at;
    }
    lock->SetTarget(nullptr);
}

TEST_F(LockMarker, SizeRingVisibilityAndDrops) {
    Lock* lock = Lock::GetInstance();
    ASSERT_TRUE(lock->IsUsable());
    // Sizes by the distance to the player.
    Person man("man", kCharacterMask, false, {0, 0, 0});
    // The scale grows from 1 by 3 over a distance of 15000 and stops there: 7500 gives 1 + 3 * 0.5
    // = 2.5, while 20000 would give 5 but is held at 4.
    for (const auto& [distance, scale] :
         std::initializer_list<std::pair<float, float>>{{15000.0f, 4.0f}, {7500.0f, 2.5f}, {0.0f, 1.0f}, {20000.0f, 4.0f}}) {
        man.position = {distance, 0, 0};
        lock->SetTarget(&man);
        lock->Update();
        EXPECT_FLOAT_EQ(lock->marker->getScale().X, scale) << distance;
        EXPECT_FLOAT_EQ(lock->marker->getScale().Z, scale) << distance;
    }
    // The shoot ring of a vehicle target: 2 with a cold weapon, 3 with a hot one.
    player_.m_weapons = WeaponManager::GetInstance()->AcquireInventory();
    Weapon* gun = WeaponManager::GetInstance()->GetWeapon(12, *player_.m_weapons);
    ASSERT_NE(gun, nullptr);
    // These two fields make weapon 12 the current one. The ring follows the player's current
    // weapon, so the assertion below guards the heat checks that change `gun`.
    player_.m_weapons->selectByIndex = true;
    player_.m_weapons->selection = 12;
    ASSERT_EQ(player_.getCurrentWeapon(), gun);
    Car car("car", 0, true, {0, 500, 0});
    // Health must be above zero, or the first Update would drop the car before the ring is
    // measured.
    car.m_health = car.m_maxHealth = 100;
    lock->SetTarget(&car);
    // The ring is 2 plus the heat, so half heat gives 2 + 0.5 = 2.5.
    for (const auto& [heat, ring] : std::initializer_list<std::pair<float, float>>{{0.0f, 2.0f}, {1.0f, 3.0f}, {0.5f, 2.5f}}) {
        gun->heat = heat;
        lock->Update();
        EXPECT_FLOAT_EQ(lock->shootScale, ring) << heat;
        EXPECT_FLOAT_EQ(lock->shootNode->getScale().Y, ring) << heat;
    }
    // Hidden while the player aims, shown again after.
    for (const bool aiming : {true, false}) {
        CControlManager::GetInstance()->SetResting(aiming ? CControlManager::kSniper : CControlManager::kOnFoot);
        lock->Update();
        EXPECT_EQ(lock->marker->isVisible(), !aiming);
    }
    // A dead target is dropped at the next update.
    car.m_health = 0;
    lock->Update();
    EXPECT_EQ(lock->GetTarget(), nullptr);
    EXPECT_FALSE(lock->marker->isVisible());
    EXPECT_EQ(lock->marker->getParent(), nullptr);
    // A cinematic clears the lock.
    car.m_health = 100;
    // The drop above was final, so restoring health is not enough and the car has to be set again.
    // Update then shows the marker, which the assertion confirms before the cinematic has to hide
    // it.
    lock->SetTarget(&car);
    lock->Update();
    ASSERT_TRUE(lock->marker->isVisible());
    ScriptManager::GetInstance()->SetCinematicPlaying(true);
    lock->Update();
    // The car is alive this time, so only the cinematic can have cleared it. With the target gone,
    // nothing points at the local car when the test ends.
    EXPECT_EQ(lock->GetTarget(), nullptr);
    EXPECT_FALSE(lock->marker->isVisible());
    EXPECT_EQ(lock->marker->getParent(), nullptr);
    // Destroy twice, then a new marker on demand.
    Lock::Destroy();
    Lock::Destroy();
    EXPECT_NE(Lock::GetInstance(), nullptr);
}

} // namespace
