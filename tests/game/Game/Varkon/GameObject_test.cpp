// The destructible prop: damage and its events, health operations, reset and destroyed state,
// the camera-distance show and hide with its nesting, tracking, the static body in the game's
// physics world following moves and turns, the model's parts, the loader row and the record
// reader under damaged input.
#include "PropKit.h"

#include "Game/World/PhysicQueries.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"

#include "physics/WorldCallbacks.h"

#include <cmath>
#include <limits>
#include <random>

using propkit::NotingClip;
using propkit::GameProps;
using quarra::box3d;
using quarra::vector3d;

namespace {

// A prop that notes its events as "kind:other".
class NotingProp : public GameObject {
public:
    explicit NotingProp(bool deleteOnUnload) : GameObject(deleteOnUnload) {}
    // The note is made before the base class acts, so an event raised during that handling would
    // stand later in the list. A null other is noted as "-".
    void OnEvent(int32_t kind, LevelObject* other) override {
        events.push_back(std::to_string(kind) + ":" + (other ? other->name : "-"));
        GameObject::OnEvent(kind, other);
    }
    std::vector<std::string> events;
};

// The fixtures of one body whose broad-phase boxes meet the box (world units).
int32_t FixturesAt(ph::phWorld* world, const ph::phBody* body, float x, float y, float zLow = -1e5f,
                   float zHigh = 1e5f) {
    struct Count : ph::QueryCallback {
        const ph::phBody* body;
        int32_t found = 0;
        bool ReportFixture(ph::phFixture* f) override {
            // The comparison adds 1 for a fixture of the wanted body and 0 for others, so further
            // bodies near the probe do not change the count.
            found += f->GetBody() == body;
            return true;
        }
    } count;
    count.body = body;
    // Physics units are a hundredth of world units. The probe reaches 5 world units to each side:
    // x = 1100 gives 10.95 to 11.05.
    world->QueryAABB(&count, ph::AABB{ph::Vec2(x / 100 - 0.05f, y / 100 - 0.05f), ph::Vec2(x / 100 + 0.05f, y / 100 + 0.05f),
                                      zLow / 100, zHigh / 100});
    return count.found;
}

// Which of the manager's lists holds the object; -1 for none.
int32_t ListOf(const LevelObject* object) {
    // An object points at the list that holds it, so comparing addresses is enough and no list has
    // to be walked.
    GameObjectManager* manager = GameObjectManager::GetInstance();
    for (int32_t i = 0; i < GameObjectManager::kListCount; ++i)
        if (object->list == &manager->lists[i]) return i;
    return -1;
}

// The crate is 200 by 100 and 150 high with its origin in the middle of the floor. The unequal
// sides let a quarter turn be seen in the physics tests.
const box3d kCrate(vector3d(-100, -50, 0), vector3d(100, 50, 150));

} // namespace

TEST_F(GameProps, DamageHoldsBackNegativeAmountsAppliesThemOnKind14AndSaturates) {
    // This is the lowest int32 value and exact as a float. Its negation does not fit in an int32,
    // so the amount held back has to stop at 2147483647.
    constexpr float kMin = -2147483648.0f;
    struct Step {
        float amount;
        int32_t kind;
        int32_t health;
        int32_t pending;
    };
    // In the first case -30 takes health from 100 to 70 and holds 30 back. The next hit, of kind
    // 14, takes those 30 and not its own 5, leaving 40; a second one finds nothing held and
    // changes nothing. Further negative hits must not wrap a full pending amount, and a NaN leaves
    // both numbers alone.
    struct Case {
        const char* what;
        int32_t health;
        std::vector<Step> steps;
    } cases[] = {
        {"held back, then applied", 100, {{-30, 0, 70, 30}, {5, 14, 40, 0}, {5, 14, 40, 0}}},
        {"kind 14 with nothing held back", 100, {{25, 14, 100, 0}, {25, 0, 75, 0}}},
        {"overkill stops at 0", 100, {{1000, 0, 0, 0}}},
        {"the most negative amount", 100, {{kMin, 0, 0, 2147483647}, {-10, 0, 0, 2147483647}}},
        {"amounts beyond the range", 2147483647, {{3e9f, 0, 0, 0}}},
        {"negative beyond the range", 100, {{-1e12f, 0, 0, 2147483647}}},
        {"not a number", 100, {{std::nanf(""), 0, 100, 0}}},
    };
    for (const Case& c : cases) {
        // Each case gets a new prop because health and the held amount carry over from step to
        // step within a case.
        GameObject* prop = Make<GameObject>(kCrate, {}, nullptr, c.health);
        for (const Step& s : c.steps) {
            EXPECT_EQ(prop->TakeDamage(s.amount, s.kind, nullptr, 0), 1);
            EXPECT_EQ(prop->health, s.health) << c.what << " after " << s.amount;
            EXPECT_EQ(prop->pendingDamage, s.pending) << c.what << " after " << s.amount;
        }
    }
}

TEST_F(GameProps, DamageEventsAttackerAndTheDestroyedStateComeOnce) {
    NotingClip* clip = nullptr;
    NotingProp* prop = Make<NotingProp>(kCrate, {}, &clip);
    // The watcher is given the address of this vector and may outlive the test body in the
    // manager's list; static storage keeps the address valid.
    static std::vector<std::string> told;
    leveltest::Watcher* shooter = new leveltest::Watcher(&told, "shooter");
    manager->AddToList(shooter, 2);

    // Ignoring damage: health kept, still event 2 and the attacker.
    prop->flags |= GameObject::kFlagIgnoresDamage;
    prop->TakeDamage(60, 0, shooter, 0);
    EXPECT_EQ(prop->health, 100);
    EXPECT_EQ(prop->GetLastAttacker(), shooter);
    EXPECT_EQ(prop->events, (std::vector<std::string>{"2:shooter"}));

    prop->flags &= ~GameObject::kFlagIgnoresDamage;
    // The prop still has its 100 health. The first hit leaves 40 and has no attacker, the second
    // reaches 0 and destroys it, and the third strikes a prop already destroyed.
    prop->TakeDamage(60, 0, nullptr, 0);
    prop->TakeDamage(60, 0, shooter, 0);
    prop->TakeDamage(60, 0, shooter, 0);
    EXPECT_TRUE(prop->IsDestroyed());
    EXPECT_TRUE(prop->destroyed);
    EXPECT_EQ(prop->GetDestroyedValue(), 1.0f);
    // Every hit gives event 2, even the ignored one and the one after destruction. Event 4 follows
    // only the hit that brought health to 0.
    EXPECT_EQ(prop->events, (std::vector<std::string>{"2:shooter", "2:-", "2:shooter", "4:shooter", "2:shooter"}));
    EXPECT_EQ(clip->Last(), "explosion~");

    // The attacker leaving the world is forgotten.
    prop->OnObjectRemoved(prop);
    // The prop was told of the removal of an object other than its attacker, so the attacker must
    // remain.
    EXPECT_EQ(prop->GetLastAttacker(), shooter);
    shooter->Deactivate();
    prop->OnObjectRemoved(shooter);
    EXPECT_EQ(prop->GetLastAttacker(), nullptr);
}

TEST_F(GameProps, ResetKeepsAKeptDestroyedStateUnlessForced) {
    NotingClip* clip = nullptr;
    // The 80 differs from the usual 100, so the later checks show that a reset returns to this
    // prop's own health.
    GameObject* prop = Make<GameObject>(kCrate, {}, &clip, 80);
    prop->SetDestroyed(true);
    EXPECT_EQ(clip->Last(), "destroyed~");
    prop->keepDestroyed = true;
    // A flag is set to show that the unforced reset leaves a kept prop wholly alone, while the
    // forced one clears the flags too.
    prop->stateFlags = GameObject::kStateTracked;
    prop->ResetState(false);
    EXPECT_TRUE(prop->destroyed);
    EXPECT_EQ(prop->health, 0);
    EXPECT_EQ(prop->stateFlags, GameObject::kStateTracked);
    prop->ResetState(true);
    EXPECT_FALSE(prop->destroyed);
    EXPECT_EQ(prop->health, 80);
    EXPECT_EQ(prop->stateFlags, 0u);
    EXPECT_EQ(clip->Last(), "idle~");
    EXPECT_EQ(clip->speed_, 1.0f);
    // SetDestroyed(false) restores the maximum and the idle clip.
    prop->SetDestroyed(true);
    prop->SetDestroyed(false);
    EXPECT_EQ(prop->health, 80);
    EXPECT_EQ(clip->Last(), "idle~");
}

TEST_F(GameProps, AddHealthClampsOrRaisesTheMaximum) {
    // With 80 of 100, adding 50 stops at 100, or lifts both numbers to 130 when raising is
    // allowed. Raising never lowers the maximum: -30 gives 50 of 100. The last row would overflow
    // an int32 and must stop at 2147483647.
    struct Case {
        int32_t health, maximum, amount;
        bool raise;
        int32_t wantHealth, wantMaximum;
    } cases[] = {
        {80, 100, 50, false, 100, 100}, {80, 100, 50, true, 130, 130}, {80, 100, 10, false, 90, 100},
        {80, 100, -30, true, 50, 100},  {80, 100, 2147483647, true, 2147483647, 2147483647},
    };
    // One prop serves all rows, since each row sets both health and maximum before the call.
    GameObject* prop = Make<GameObject>(kCrate, {});
    for (const Case& c : cases) {
        prop->SetHealth(c.health);
        prop->SetMaxHealth(c.maximum);
        prop->AddHealth(c.amount, c.raise);
        EXPECT_EQ(prop->GetHealth(), c.wantHealth) << c.amount << " " << c.raise;
        EXPECT_EQ(prop->GetMaxHealth(), c.wantMaximum) << c.amount << " " << c.raise;
    }
}

TEST_F(GameProps, TheCameraDistanceShowsAndHidesWithNesting) {
    GameObject* prop = Make<GameObject>(kCrate, {0, 0, 0});
    CameraManager* camera = CameraManager::GetInstance();
    // Hide without a Show changes nothing.
    prop->Hide();
    EXPECT_EQ(prop->showCount, 0);
    EXPECT_EQ(ListOf(prop), 2);

    // The limit of 5000 is inclusive. In the first step the prop has never been shown, so there is
    // nothing to hide and it stays in list 2 with its body on. Once it has been shown, the same
    // distance moves it to list 1 and switches the body off.
    struct Step {
        float distance;
        bool shown;
        int32_t list;
        bool bodyOn;
    } steps[] = {{5000.5f, false, 2, true}, {5000, true, 0, true}, {4000, true, 0, true},
                 {5000.5f, false, 1, false}, {3000, true, 0, true}};
    for (const Step& s : steps) {
        // The prop stands at the origin, so the camera's y is the distance.
        camera->SetPosition({0, s.distance, 0});
        prop->UpdateBy(16);
        EXPECT_EQ((prop->flags & LevelObject::kFlagNodeWanted) != 0, s.shown) << s.distance;
        EXPECT_EQ(ListOf(prop), s.list) << s.distance;
        EXPECT_EQ(prop->body->IsActive(), s.bodyOn) << s.distance;
    }
    // Nested: a second Show needs a second Hide.
    prop->Show();
    EXPECT_EQ(prop->showCount, 2);
    // The count goes from 2 to 1, so node and body stay on; only the next Hide, which reaches 0,
    // turns them off.
    prop->Hide();
    EXPECT_TRUE(prop->flags & LevelObject::kFlagNodeWanted);
    EXPECT_TRUE(prop->body->IsActive());
    prop->Hide();
    EXPECT_FALSE(prop->flags & LevelObject::kFlagNodeWanted);
    EXPECT_FALSE(prop->body->IsActive());
    EXPECT_EQ(ListOf(prop), 1);

    // While the main menu is over the city nothing is shown.
    GetStateStackFlags().mainMenuOverCity = true;
    // At a distance of 100 the prop would be shown, so only the menu flag can keep the count at 0.
    camera->SetPosition({0, 100, 0});
    prop->UpdateBy(16);
    EXPECT_EQ(prop->showCount, 0);
    // The flag is global state and has to be cleared here. The next update then shows the prop
    // without any camera move.
    GetStateStackFlags().mainMenuOverCity = false;
    prop->UpdateBy(16);
    EXPECT_EQ(prop->showCount, 1);
}

TEST_F(GameProps, TheBodysFourWallsAndHeightsFollowMovesAndTurns) {
    GameObject* prop = Make<GameObject>(kCrate, {1000, 2000, 30});
    ph::phBody* body = prop->GetBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetType(), ph::kStaticBody);
    // The way back from a fixture to its prop is what lets code that finds a wall in the world
    // reach the object behind it.
    EXPECT_EQ(GetFixtureOwner(body->GetFixtureList()), prop);
    const auto* user = static_cast<const BodyUserRecord*>(body->userData);
    float bottom, top;
    // The words carry the bits of floats, so they are copied as bytes; a conversion by value would
    // give other numbers.
    std::memcpy(&bottom, &user->words[0], 4);
    std::memcpy(&top, &user->words[1], 4);
    // These heights are in world units and include the prop's own z: 30 + 0 and 30 + 150.
    EXPECT_EQ(bottom, 30.0f);
    EXPECT_EQ(top, 180.0f);

    // The corners are relative to the body and in hundredths, so 100 and 50 become 1 and 0.5. The
    // walls run counterclockwise: north, west, south, east, each starting where the one before
    // ended.
    const ph::Vec2 want[4][2] = {{{1, 0.5f}, {-1, 0.5f}}, {{-1, 0.5f}, {-1, -0.5f}}, {{-1, -0.5f}, {1, -0.5f}},
                                 {{1, -0.5f}, {1, 0.5f}}};
    std::vector<const ph::phPolygonShape*> walls;
    for (ph::phFixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        // Inserting at the front turns the list round into the order of creation, which the
        // expected walls follow.
        walls.insert(walls.begin(), static_cast<const ph::phPolygonShape*>(f->GetShape()));
        EXPECT_EQ(f->friction, 0.2f);
        EXPECT_EQ(f->restitution, 0.0f);
        EXPECT_FALSE(f->IsSensor());
    }
    ASSERT_EQ(walls.size(), 4u);   // the world lists fixtures newest first
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(walls[i]->vertexCount, 2);
        EXPECT_EQ(walls[i]->radius, 0.01f);
        for (int v = 0; v < 2; ++v) {
            EXPECT_NEAR(walls[i]->vertices[v].x, want[i][v].x, 1e-6f) << i;
            EXPECT_NEAR(walls[i]->vertices[v].y, want[i][v].y, 1e-6f) << i;
            // The heights on the shape are relative to the prop: 150 / 100 = 1.5, without the z of
            // 30 that the body's user words include.
            EXPECT_NEAR(walls[i]->UpperHeight(v), 1.5f, 1e-6f);
            EXPECT_NEAR(walls[i]->LowerHeight(v), 0.0f, 1e-6f);
        }
    }

    // The world finds the east wall at x + 100 within the height range, nothing in the middle.
    EXPECT_EQ(FixturesAt(world(), body, 1100, 2000, 50, 100), 1);
    // The body is four thin walls and not a filled box, so a probe at its centre meets none of
    // them.
    EXPECT_EQ(FixturesAt(world(), body, 1000, 2000), 0);
    EXPECT_EQ(FixturesAt(world(), body, 1100, 2000, 300, 400), 0);
    // Moved: the walls and the height go along.
    prop->SetPosition({3000, 2000, 500});
    // The east wall is now at 3000 + 100 and spans heights 500 to 650. The old place and the old
    // height range must both come up empty.
    EXPECT_EQ(FixturesAt(world(), body, 1100, 2000), 0);
    EXPECT_EQ(FixturesAt(world(), body, 3100, 2000, 550, 600), 1);
    EXPECT_EQ(FixturesAt(world(), body, 3100, 2000, 50, 100), 0);
    // Turned 90 degrees about z: the east wall faces north, the place is kept.
    prop->SetRotationEuler({0, 0, 90});
    // The prop's own rotation is read and handed back, so the quarter turn has to survive the
    // round trip before the body's angle is checked.
    prop->SetRotation(prop->GetRotation());
    EXPECT_NEAR(body->GetAngle(), 1.5707963f, 1e-5f);
    // After the turn the long half of 100 lies along y and the short half of 50 along x. The side
    // is now at 3050, out of reach of a probe at 3100, and the old east wall is at y = 2100.
    EXPECT_EQ(FixturesAt(world(), body, 3100, 2000), 0);
    EXPECT_EQ(FixturesAt(world(), body, 3000, 2100, 550, 600), 1);
    // A move keeps the angle.
    prop->SetPosition({0, 0, 0});
    EXPECT_NEAR(body->GetAngle(), 1.5707963f, 1e-5f);
    EXPECT_EQ(FixturesAt(world(), body, 0, 100, 50, 100), 1);

    // Unloading takes the body and the player's use of the prop.
    GetPlayerState().usableObject = prop;
    manager->RemoveFromList(prop);
    // The prop leaves the manager's list before it is unloaded. From here on the test reads only
    // the player state and the world, not the prop.
    prop->Unload();
    EXPECT_EQ(GetPlayerState().usableObject, nullptr);
    struct Any : ph::QueryCallback {
        int32_t found = 0;
        bool ReportFixture(ph::phFixture*) override { return ++found, true; }
    } any;
    // The box covers 5000 world units to each side of the origin, so it includes every place the
    // prop has stood in this test.
    world()->QueryAABB(&any, ph::AABB{ph::Vec2(-50, -50), ph::Vec2(50, 50), -100, 100});
    EXPECT_EQ(any.found, 0);
}

TEST_F(GameProps, ThePropsBodyIsOffWithoutPhysicsAndGoesWithDeactivation) {
    GameObject* prop = Make<GameObject>(kCrate, {});
    // Make has already given the prop a body, so that one is destroyed and Init runs again to see
    // the changed setting. A body is still made, but it is switched off.
    prop->physicsEnabled = false;
    prop->DestroyPhysics();
    prop->Init();
    ASSERT_NE(prop->body, nullptr);
    EXPECT_FALSE(prop->body->IsActive());
    prop->Show();
    EXPECT_FALSE(prop->body->IsActive()) << "a prop without physics never switches its body on";

    prop->physicsEnabled = true;
    // Tracking is turned on so that the deactivation has more to end than the body.
    prop->SetTracked(true, false);
    prop->Deactivate();
    EXPECT_EQ(prop->body, nullptr);
    EXPECT_EQ(ScriptManager::GetInstance()->trackedObjectCount, 0);
    EXPECT_FALSE(prop->IsActive());
    // The odd health shows that Activate resets the prop as well as building a new body; without
    // the reset it would stay at 3.
    prop->health = 3;
    prop->Activate();
    ASSERT_NE(prop->body, nullptr);
    EXPECT_TRUE(prop->body->IsActive());
    EXPECT_EQ(prop->health, 100) << "activation ends with a reset";
}

TEST_F(GameProps, ModelPartsTheCollisionNodeAndTheBoundingBoxChoice) {
    // This box differs from the crate's, so the result tells which part the bounding box was taken
    // from.
    const box3d own(vector3d(-5, -5, 0), vector3d(5, 5, 40));
    // The animated part comes first, then the collision mesh, then the model itself. The last case
    // has both parts: the box comes from the animated one, yet the collision node is still found.
    struct Case {
        const char* what;
        bool anim, collision;
    } cases[] = {{"model", false, false}, {"collision mesh", false, true}, {"anim node", true, true}};
    for (const Case& c : cases) {
        GameObject* prop = new GameObject(true);
        prop->sceneNode = propkit::Model(kCrate);
        // The RefPtrs keep both parts alive even in the cases where they are not added to the
        // model, as they are compared and queried further down.
        quarra::RefPtr<propkit::PartNode> part(new propkit::PartNode(GameObject::kAnimNodeType, "", own));
        quarra::RefPtr<propkit::PartNode> hull(new propkit::PartNode(quarra::ESNT_EMPTY, "Collision-Mesh", own));
        if (c.anim) prop->sceneNode->addChild(part.get());
        if (c.collision) prop->sceneNode->addChild(hull.get());
        // The parts must be in the model before Init, because the fields checked below are
        // expected to be filled by then.
        prop->Init();
        manager->AddToList(prop, 2);
        EXPECT_EQ(prop->animNode.get(), c.anim ? part.get() : nullptr) << c.what;
        EXPECT_EQ(prop->GetAltBoxSource(), c.anim ? part.get() : nullptr) << c.what;
        EXPECT_EQ(prop->collisionNode.get(), c.collision ? hull.get() : nullptr) << c.what;
        // A collision mesh found in the model is hidden, as it is no part of the picture; one that
        // was never added keeps its visibility.
        EXPECT_EQ(hull->isVisible(), !c.collision) << c.what;
        const box3d box = prop->GetBoundingBox();
        const box3d want = c.anim ? own : c.collision ? prop->collisionMesh.GetBox() : kCrate;
        EXPECT_EQ(box.MinEdge, want.MinEdge) << c.what;
        EXPECT_EQ(box.MaxEdge, want.MaxEdge) << c.what;
    }
    // No model: no body, and nothing fails.
    GameObject* bare = new GameObject(true);
    // Without a scene node there is nothing to build walls from. The later move and update must
    // therefore cope with a null body.
    bare->Init();
    manager->AddToList(bare, 2);
    EXPECT_EQ(bare->body, nullptr);
    bare->SetPosition({1, 2, 3});
    bare->UpdateBy(16);
}

TEST_F(GameProps, TrackingMarksTheMapOnceAndDestructionEndsIt) {
    GameObject* prop = Make<GameObject>(kCrate, {});
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    prop->SetTracked(true, true);
    // The repeated call must not add a second map point, though the minimap is told both times.
    prop->SetTracked(true, true);
    EXPECT_TRUE(prop->IsTracked());
    EXPECT_TRUE(prop->IsObjective());
    ASSERT_EQ(menus->mapPoints.size(), 1u);
    EXPECT_EQ(menus->mapPoints[0].object, prop);
    // Fetching the calls also empties the record, which is why the check for the quiet prop below
    // can expect none.
    EXPECT_EQ(Calls("Minimap::"), (std::vector<std::string>{"Minimap::Add prop 0", "Minimap::Add prop 0"}));
    // Without a marker only the flags.
    GameObject* quiet = Make<GameObject>(kCrate, {});
    quiet->SetTracked(true, false);
    EXPECT_TRUE(quiet->IsTracked());
    EXPECT_EQ(menus->mapPoints.size(), 1u);
    EXPECT_TRUE(Calls("Minimap::").empty());

    // A hit of 500 on 100 health destroys the prop, which must take away the tracked flag, the map
    // point and the minimap entry together.
    prop->TakeDamage(500, 0, nullptr, 0);
    EXPECT_FALSE(prop->IsTracked());
    EXPECT_TRUE(prop->IsObjective()) << "the objective flag stays";
    EXPECT_TRUE(menus->mapPoints.empty());
    EXPECT_EQ(ScriptManager::GetInstance()->trackedObjectCount, 0);
    EXPECT_EQ(Calls("Minimap::"), (std::vector<std::string>{"Minimap::Remove prop"}));
    // Use is event 3 and answers 1; an untracked prop's destruction tells the scripts nothing.
    EXPECT_EQ(quiet->Use(nullptr), 1);
    // Tracking is taken off before the destruction, so this prop goes through the path of an
    // untracked one.
    quiet->SetTracked(false, false);
    quiet->TakeDamage(500, 0, nullptr, 0);
    EXPECT_EQ(ScriptManager::GetInstance()->trackedObjectCount, 0);
}

TEST_F(GameProps, TheLoaderMakesAPropOfKind3FromItsRecord) {
    const int32_t meta = AddMetaType("crate", 3);
    GameObjectData r = propkit::PropRecord("crate01", 3, 75);
    r.modelFile = "crate.bdae";
    // The body's x is checked below in physics units: 500 / 100 = 5.
    r.position[0] = 500;
    r.keepDestroyed = true;
    // This cell of the record comes back as the spawn tag.
    r.extra[11] = 1234;
    r.extra[10] = 5;
    const std::vector<uint8_t> bytes = leveltest::BytesOf(r);
    // The stream takes a pointer to non-const bytes, hence the cast.
    BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
    DataStream stream(&buffer, 0);
    LevelObject* object = manager->LoadGameObject(stream);
    ASSERT_NE(object, nullptr);
    manager->AddToList(object, 2);
    // The reader must stop exactly at the end of the record; in a longer stream one byte too many
    // or too few would shift whatever is read next.
    EXPECT_EQ(stream.Tell(), int32_t(bytes.size()));
    // The type record is compared before the cast below, since static_cast itself checks nothing.
    ASSERT_EQ(object->GetTypeRecord(), &GameObject::kTypeRecord);
    auto* prop = static_cast<GameObject*>(object);
    EXPECT_EQ(prop->health, 75);
    EXPECT_EQ(prop->maxHealth, 75);
    EXPECT_EQ(prop->spawnHealth, 75);
    EXPECT_EQ(prop->GetMarkerHeight(), 250.0f);
    EXPECT_EQ(prop->GetFactorA(), 2.0f);
    EXPECT_EQ(prop->GetFactorB(), 50.0f);
    EXPECT_EQ(prop->GetKeepDestroyedValue(), 1.0f);
    EXPECT_TRUE(prop->physicsEnabled);
    EXPECT_EQ(prop->GetSpawnTag(), 1234);
    // Keeping a destroyed state is only a setting: a prop loaded with it still starts whole.
    EXPECT_FALSE(prop->destroyed);
    // Active and with a model of its own: initialised at once, so it has its body.
    ASSERT_NE(prop->body, nullptr);
    EXPECT_EQ(prop->body->GetPosition().x, 5.0f);
    // Loading records the kind as a bit of the meta type's mask: kind 3 sets bit 3, value 8, and
    // no other bit may be set.
    EXPECT_EQ(manager->metaTypes[size_t(meta)].kindMask.load(), (1ull << 3));
}

TEST_F(GameProps, TheRecordReaderSurvivesCutAndDamagedRecords) {
    GameObjectData r = propkit::PropRecord("crate01", 3);
    r.modelFile = "crate.bdae";
    r.blips = {1, 2};
    // Each cell gets its own value, so a shifted read would show: cell 11 must come back as 77.
    for (int32_t i = 0; i < GameObjectData::kExtraCount; ++i) r.extra[i] = i * 7;
    const std::vector<uint8_t> bytes = leveltest::BytesOf(r);
    {
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream s(&buffer, 0);
        GameObjectData back;
        EXPECT_TRUE(back.Read(s));
        EXPECT_EQ(back.extra[11], 77);
        EXPECT_EQ(back.health, 100);
        // Writing the record read back must give the same bytes, which covers the fields not
        // compared one by one.
        EXPECT_EQ(leveltest::BytesOf(back), bytes);
    }
    // Every cut of the record reads short; the manager makes a prop of whatever came.
    AddMetaType("crate", 3);
    // The lengths run from 0 to one byte short of the whole, as the full record would read
    // successfully.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
        BufferStream buffer(0, int32_t(part.size()), part.data());
        DataStream s(&buffer, 0);
        GameObjectData back;
        EXPECT_FALSE(back.Read(s)) << cut;
        // Reading has already moved the first stream, so the manager gets a new one that starts at
        // the first byte again.
        BufferStream again(0, int32_t(part.size()), part.data());
        DataStream s2(&again, 0);
        // The loader may answer null for a short record; an object it does make is handed to the
        // manager.
        if (LevelObject* o = manager->LoadGameObject(s2)) manager->AddToList(o, 2);
    }
    // Random damage to the bytes (bounded): never a crash, never a read past the buffer.
    std::mt19937 rng(95);
    for (int round = 0; round < 1500; ++round) {
        std::vector<uint8_t> damaged = bytes;
        const int flips = 1 + int(rng() % 6);
        // The kind stays: other classes' readers are not this test's subject.
        for (int f = 0; f < flips; ++f) damaged[4 + rng() % (damaged.size() - 4)] = uint8_t(rng());
        // About one record in four is also cut, to any length from 0 up to one byte short. The cut
        // comes after the damage, so the offsets above are taken from the full size.
        damaged.resize(rng() % 4 == 0 ? rng() % damaged.size() : damaged.size());
        BufferStream buffer(0, int32_t(damaged.size()), damaged.data());
        DataStream s(&buffer, 0);
        if (LevelObject* o = manager->LoadGameObject(s)) manager->AddToList(o, 2);
        // The manager is emptied after every 100 rounds, the last time in round 1499, so the props
        // made here never pile up beyond one batch.
        if (round % 100 == 99) manager->ClearAll();
    }
}
