// Trains on the game's physics world: the car's stadium body queried from the world, reversed
// cars, a car placed by the level data, the engine's speed rule, steps, turns, spacing and
// alignment along writer-made paths, the camera rule's band, the manager's turn passing, its
// trains built from writer-made path files and templates, rebuilt and forgotten with the
// level's objects, the ride sounds, the path file reader, and the explosive car's damage,
// deformation (a real morphing mesh) and explosion.
#include "Game/Scripts/RaceTimeCommands.h"
#include "Game/Scripts/Script.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/GameObject/Train.h"
#include "Game/Varkon/GameObject/TrainManager.h"
#include "Game/World/Path.h"

#include "Game/Combat/ExplosionEffects.h"
#include "Game/States/DebugDraw.h"
#include "Game/Render/SceneNodeManager.h"

#include "PropKit.h"
#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include "ColladaFileBuilder.h"
#include "SceneFileWriter.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/scene/CMeshSceneNode.h"
#include "quarra/video/CNullDriver.h"

#include <cmath>
#include <cstring>
#include <random>

using propkit::GameProps;
using quarra::box3d;
using quarra::ISceneNode;
using quarra::vector3d;

namespace {

constexpr float kPi = 3.14159265358979f;

class Trains : public GameProps {
protected:
    Trains() { TrainManager::GetInstance()->Forget(); }
    ~Trains() override {
        TrainManager::GetInstance()->Forget();
        GetInGameTweaks().useTrain = true;
        gShowPath = false;
    }

    // A car of class T whose model box spans x ±150, y ±half, z 0..300, at the origin.
    // (Managed before its Init, which hides it: a hidden car moves to list 1.)
    template <class T>
    T* Car(float half = 600.0f) {
        T* car = new T(true);
        car->name = "car";
        car->sceneNode = propkit::Model(box3d(vector3d(-150, -half, 0), vector3d(150, half, 300)));
        car->flags |= LevelObject::kFlagActive;
        manager->AddToList(car, 2);
        car->Init();
        return car;
    }
    // A path through the points, managed.
    Path* MakePath(const std::vector<vector3d>& points) {
        Path* path = new Path(true);
        path->name = "path";
        for (const vector3d& p : points) path->AddPoint(p);
        manager->AddToList(path, 2);
        return path;
    }
    // A straight path along +x of that length in segments of `step`.
    Path* Straight(float length, float step = 1000.0f, float y = 0.0f) {
        std::vector<vector3d> points;
        for (float x = 0; x <= length + 0.5f; x += step) points.emplace_back(x, y, 0);
        return MakePath(points);
    }
    // An engine with two cars on the path (not registered unless activated).
    EngineCar* Train(Path* path, int cars = 2) {
        EngineCar* engine = Car<EngineCar>();
        engine->SetPath(path);
        for (int i = 0; i < cars; ++i) engine->AddCar(Car<PassengerCar>(400.0f), 0);
        return engine;
    }
    // Distance along a straight +x path of a car's position.
    static float Along(const TrainCar* car) { return car->GetPosition().X; }
};

} // namespace

TEST_F(Trains, TheCarsBodyIsAStadiumOfTheModelsBox) {
    TrainCar* car = Car<TrainCar>();
    ASSERT_NE(car->body, nullptr);
    EXPECT_EQ(car->body->GetType(), ph::kKinematicBody);
    EXPECT_FLOAT_EQ(car->carLength, 1200.0f);
    EXPECT_FLOAT_EQ(car->carWidth, 300.0f);
    EXPECT_FLOAT_EQ(car->carHeight, 300.0f);
    // Two circles of radius 1.5 at y 4.5 and -4.5, then the 3 x 9 rectangle between them.
    std::vector<ph::phFixture*> fixtures;
    for (ph::phFixture* f = car->body->GetFixtureList(); f; f = f->GetNext()) fixtures.push_back(f);
    ASSERT_EQ(fixtures.size(), 3u);
    int circles = 0;
    for (ph::phFixture* f : fixtures) {
        EXPECT_EQ(f->filter.categoryBits, TrainCar::kCategory);
        EXPECT_EQ(f->filter.maskBits, 0xFFFF);
        EXPECT_FLOAT_EQ(f->friction, 0.2f);
        if (f->GetType() == ph::Shape::kCircle) {
            const auto* c = static_cast<const ph::phCircleShape*>(f->GetShape());
            EXPECT_FLOAT_EQ(c->radius, 1.5f);
            EXPECT_FLOAT_EQ(std::fabs(c->p.y), 4.5f);
            ++circles;
        } else {
            const auto* p = static_cast<const ph::phPolygonShape*>(f->GetShape());
            ASSERT_EQ(p->vertexCount, 4);
            for (int i = 0; i < 4; ++i) {
                EXPECT_FLOAT_EQ(std::fabs(p->vertices[i].x), 1.5f);
                EXPECT_FLOAT_EQ(std::fabs(p->vertices[i].y), 4.5f);
            }
        }
    }
    EXPECT_EQ(circles, 2);
    EXPECT_FLOAT_EQ(car->massData.mass, 10000.0f);
    EXPECT_FLOAT_EQ(car->massData.inertia, 10000.0f * (9.0f + 144.0f) / 12.0f);
    auto* record = static_cast<BodyUserRecord*>(car->body->userData);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->owner, car);
}

TEST_F(Trains, AReversedCarFacesTheOtherWay) {
    TrainCar* ahead = Car<TrainCar>();
    TrainCar* back = Car<TrainCar>();
    back->reversed = true;
    for (const vector3d& d : {vector3d(0, -1, 0), vector3d(1, 0, 0), vector3d(0.6f, 0.8f, 0)}) {
        ahead->SetRotationEuler(d);
        back->SetRotationEuler(d);
        EXPECT_NEAR(std::fabs(std::remainder(back->body->GetAngle() - ahead->body->GetAngle(), 2 * kPi)), kPi, 1e-4f)
            << d.X << " " << d.Y;
    }
    const vector3d a = ahead->GetNegYAxis(), b = back->GetNegYAxis();
    EXPECT_NEAR((a + b).getLength(), 0.0f, 1e-5f);
    EXPECT_GT(a.getLength(), 0.5f);
}

TEST_F(Trains, TheSpeedRampsUpAfterATurnAndSlowsNearTheEnd) {
    EngineCar* engine = Train(Straight(20000));
    // One and three seconds after a turn (top speed 20 m/s).
    engine->accelTimer = EngineCar::kRampMs;
    EXPECT_NEAR(engine->ComputeSpeed(1.0f), 666.67f, 0.01f);
    EXPECT_NEAR(engine->ComputeSpeed(2.0f), 2000.0f, 0.01f);
    EXPECT_NEAR(engine->ComputeSpeed(1.0f), 2000.0f, 0.01f) << "far from the ends";
    // Within the last three segments, by the distance to the end point.
    struct Case {
        float before;
        float speed;
    };
    for (const Case& c : {Case{2000, 500}, Case{100, 50}, Case{5000, 2000}}) {
        engine->SetPosition(vector3d(20000 - c.before, 0, 0));
        engine->pathSegment = engine->path->GetPointCount() - 3;
        EXPECT_NEAR(engine->ComputeSpeed(0.1f), c.speed, 0.01f) << c.before;
    }
    // Running backwards, the last car near the start decides.
    engine->forward = false;
    TrainCar* last = engine->cars.back();
    last->SetPosition(vector3d(2000, 0, 0));
    last->pathSegment = 1;
    EXPECT_NEAR(engine->ComputeSpeed(0.1f), 500.0f, 0.01f);
    last->pathSegment = 3;
    EXPECT_NEAR(engine->ComputeSpeed(0.1f), 2000.0f, 0.01f);
}

TEST_F(Trains, StepsKeepTheCarsSpacedOnThePathAndTurnAtTheEnd) {
    // A bent path, so that placement along it is not just along an axis.
    Path* path = MakePath({{0, 0, 0}, {5000, 0, 0}, {9000, 3000, 500}, {9000, 9000, 500}, {3000, 9000, 0}});
    EngineCar* engine = Train(path);
    engine->Activate();
    engine->PlaceAtStart();
    ASSERT_EQ(TrainManager::GetInstance()->trains.size(), 1u);
    const float T = engine->GetTrainLength();
    EXPECT_FLOAT_EQ(T, 1200.0f + 2 * (800.0f + 60.0f));
    EXPECT_NEAR(engine->pathDistance + 600.0f, T, 1e-3f) << "the train stands at the start";
    engine->accelTimer = 0;
    int turns = 0;
    for (int step = 0; step < 2000 && turns == 0; ++step) {
        const float before = engine->pathDistance;
        engine->MoveTrain(1.0f / 30.0f);
        if (engine->waiting) {
            EXPECT_EQ(engine->pathDistance, before) << "a turn moves nothing";
            ++turns;
            break;
        }
        // Consecutive cars: L/2 + 60 + L'/2 apart along the path.
        const TrainCar* ahead = engine;
        for (const TrainCar* car : engine->cars) {
            ASSERT_NEAR(ahead->pathDistance - car->pathDistance, ahead->carLength / 2 + 60 + car->carLength / 2, 0.01f);
            ahead = car;
        }
    }
    EXPECT_EQ(turns, 1);
    EXPECT_FALSE(engine->forward);
    EXPECT_EQ(engine->accelTimer, EngineCar::kRampMs);
    // After the physics step every model sits on the path.
    engine->updatePostPhysics();
    for (size_t i = 0; i <= engine->cars.size(); ++i) {
        const TrainCar* car = i == 0 ? engine : engine->cars[i - 1];
        int32_t segment;
        vector3d closest;
        const vector3d at = car->GetPosition();
        path->FindClosestSegment(at, segment, closest);
        // (Bodies sit on the chord between a car's two sample points: a bend sags a little.)
        EXPECT_LT((closest - at).getLength(), 25.0f) << i;
    }
}

// The engine lets go of any car it holds that leaves the game, whatever its template: a car
// freed while its train runs must not be read again (a use after free in the next visibility
// update, under ASan).
TEST_F(Trains, ACarOfAnyTemplateDestroyedWhileItsTrainRunsLeavesTheTrain) {
    EngineCar* engine = Train(Straight(20000));
    // An unnamed car of a template that is none of the train templates: destroying it frees it.
    PassengerCar* odd = Car<PassengerCar>(400.0f);
    odd->name.clear();
    odd->metaTypeIndex = 3;
    engine->AddCar(odd, 0);
    engine->Activate();
    engine->accelTimer = 0;
    TrainManager* trains = TrainManager::GetInstance();
    for (int frame = 0; frame < 30; ++frame) trains->Update(1.0f / 30.0f);
    ASSERT_EQ(engine->cars.size(), 3u);
    manager->DestroyObject(odd, true);
    ASSERT_EQ(engine->cars.size(), 2u);
    EXPECT_FLOAT_EQ(engine->GetTrainLength(), 1200.0f + 2 * (800.0f + 60.0f));
    for (int frame = 0; frame < 30; ++frame) {
        trains->Update(1.0f / 30.0f);
        engine->UpdateVisibility();
    }
}

// The other way round: an engine that leaves the game on its own leaves cars that a character
// they hit asks for their train's speed and state. Unnamed, it is freed and the cars must not
// name it any more; named, it is only switched off and is their train again once back.
TEST_F(Trains, CarsForgetTheirEngineWhileItIsOutOfTheGame) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named engine" : "unnamed engine");
        TrainManager::GetInstance()->Forget();
        EngineCar* engine = Train(Straight(20000));
        if (!named) engine->name.clear();
        engine->Activate();
        engine->accelTimer = 0;
        TrainManager* trains = TrainManager::GetInstance();
        for (int frame = 0; frame < 30; ++frame) trains->Update(1.0f / 30.0f);
        const std::vector<TrainCar*> cars = engine->cars;
        ASSERT_EQ(cars.size(), 2u);
        for (TrainCar* car : cars) ASSERT_EQ(car->GetOwnerTrain(), engine);
        manager->DestroyObject(engine, true);
        for (TrainCar* car : cars) EXPECT_EQ(car->GetOwnerTrain(), nullptr);
        for (int frame = 0; frame < 30; ++frame) trains->Update(1.0f / 30.0f);
        if (!named) continue;
        engine->Activate();
        for (TrainCar* car : cars) EXPECT_EQ(car->GetOwnerTrain(), engine);
    }
}

TEST_F(Trains, AShortFrameStillMovesFiveMilliseconds) {
    EngineCar* engine = Train(Straight(20000));
    engine->Activate();
    engine->accelTimer = 0;
    engine->waiting = false;
    const float before = engine->pathDistance;
    engine->MoveTrain(0.001f);
    EXPECT_NEAR(engine->pathDistance - before, 0.005f * 2000.0f, 1e-3f);
    EXPECT_NEAR(engine->speedRatio, 1.0f, 1e-6f);
    engine->MoveTrain(0.02f);
    EXPECT_NEAR(engine->pathDistance - before, 0.025f * 2000.0f, 1e-3f);
}

TEST_F(Trains, TheCameraRuleHoldsItsStateInsideTheBand) {
    EngineCar* engine = Train(Straight(20000));
    engine->Activate();
    CameraManager* camera = CameraManager::GetInstance();
    const vector3d at = engine->GetPosition();
    const float T = engine->GetTrainLength();
    // The camera at distance d from the engine: f = d² - T².
    auto place = [&](float f) { camera->SetPosition(at + vector3d(0, std::sqrt(f + T * T), 0)); };
    struct Case {
        float f;
        bool nearBefore;
        bool nearAfter;
    };
    const Case cases[] = {
        {200000000.0f, false, true}, {250000000.0f, true, false},
        {225000000.0f, true, true},  {225000000.0f, false, false},
    };
    for (const Case& c : cases) {
        engine->nearCamera = c.nearBefore;
        place(c.f);
        engine->UpdateVisibility();
        EXPECT_EQ(engine->nearCamera, c.nearAfter) << c.f << " " << c.nearBefore;
    }
    // Near: the engine shows within its own distance; far: all hidden.
    camera->SetPosition(at);
    engine->UpdateVisibility();
    EXPECT_TRUE(engine->flags & LevelObject::kFlagNodeWanted);
    place(300000000.0f);
    engine->UpdateVisibility();
    EXPECT_FALSE(engine->flags & LevelObject::kFlagNodeWanted);
    for (const TrainCar* car : engine->cars) EXPECT_FALSE(car->flags & LevelObject::kFlagNodeWanted);
}

TEST_F(Trains, TheTurnPassesFromTrainToTrain) {
    TrainManager* trains = TrainManager::GetInstance();
    std::vector<EngineCar*> engines;
    for (int i = 0; i < 3; ++i) {
        engines.push_back(Train(Straight(6000, 1000, 5000.0f * float(i))));
        engines.back()->Activate();
        engines.back()->accelTimer = 0;
    }
    engines[0]->Activate();   // a second activation registers nothing more
    ASSERT_EQ(trains->trains.size(), 3u);
    EXPECT_EQ(trains->current, 0);
    std::vector<int32_t> order;
    for (int frame = 0; frame < 3000 && order.size() < 4; ++frame) {
        const int32_t before = trains->current;
        std::vector<float> at;
        for (EngineCar* e : engines) at.push_back(e->pathDistance);
        trains->Update(1.0f / 30.0f);
        for (size_t i = 0; i < engines.size(); ++i) {
            if (int32_t(i) == before) continue;
            ASSERT_EQ(engines[i]->pathDistance, at[i]) << "only the current train moves";
        }
        if (trains->current != before) order.push_back(trains->current);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 0, 1}));
    // Without "useTrain" nothing moves.
    GetInGameTweaks().useTrain = false;
    const float at = engines[size_t(trains->current)]->pathDistance;
    for (int frame = 0; frame < 30; ++frame) trains->Update(1.0f / 30.0f);
    EXPECT_EQ(engines[size_t(trains->current)]->pathDistance, at);
    // A deactivated engine leaves the trains.
    engines[1]->Deactivate();
    EXPECT_EQ(trains->trains.size(), 2u);
}

TEST_F(Trains, AnEngineOnAPathOfOnePointIsNotRegistered) {
    EngineCar* engine = Train(MakePath({{0, 0, 0}}));
    engine->Activate();
    EXPECT_TRUE(TrainManager::GetInstance()->trains.empty());
    EXPECT_EQ(TrainManager::GetInstance()->current, -1);
}

TEST_F(Trains, WheelsSpinByTheDistanceRunEvenWithoutABodyVelocity) {
    TrainCar* car = Car<TrainCar>();
    EngineCar* engine = Car<EngineCar>();
    car->ownerTrain = engine;
    engine->currentSpeed = 1000.0f;   // 10 m/s
    quarra::RefPtr<propkit::PartNode> wheel[4];
    for (int i = 0; i < 4; ++i) {
        wheel[i] = new propkit::PartNode(0, "wheel", box3d(vector3d(-10, -50, -50), vector3d(10, 50, 50)));
        car->wheels[i] = wheel[i].get();
    }
    car->wheelRadius = 50;
    car->SpinWheels(0.01f, true);
    // 0.01 s · 10 m/s / 0.5 m = 0.2 rad about x, on the back wheels and copied to the front.
    quarra::matrix4 m;
    wheel[2]->getRotation().getMatrix(m);
    EXPECT_NEAR(m.getRotationDegrees().X, 0.2f * 57.29578f, 1e-2f);
    EXPECT_EQ(wheel[0]->getRotation(), wheel[2]->getRotation());
    EXPECT_EQ(wheel[1]->getRotation(), wheel[3]->getRotation());
    // A radius of 0 spins nothing.
    car->wheelRadius = 0;
    const quarra::quaternion before = wheel[2]->getRotation();
    car->SpinWheels(0.01f, true);
    EXPECT_EQ(wheel[2]->getRotation(), before);
}

TEST(TrainPathFile, NamesAreReadUpToTheFirstFault) {
    auto file = [](std::vector<std::pair<int32_t, std::string>> entries, int32_t count, size_t cut = 0) {
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &count, 4);
        for (const auto& e : entries) {
            const size_t at = bytes.size();
            bytes.resize(at + 4 + e.second.size());
            std::memcpy(bytes.data() + at, &e.first, 4);
            std::memcpy(bytes.data() + at + 4, e.second.data(), e.second.size());
        }
        bytes.resize(bytes.size() - cut);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::string> names;
    };
    const std::string cutName = std::string("ro", 2) + std::string(1, '\0');
    const Case cases[] = {
        {"three names", file({{5, "north"}, {4, "east"}, {5, "south"}}, 3), {"north", "east", "south"}},
        {"empty name", file({{0, ""}}, 1), {""}},
        {"negative count", file({}, -1), {}},
        {"huge count", file({{4, "east"}}, 2000000000), {"east"}},
        {"negative length", file({{4, "east"}, {-3, ""}}, 2), {"east"}},
        {"huge length", file({{2000000000, "ab"}}, 1), {std::string("ab") + std::string(1, '\0')}},
        {"cut name", file({{5, "route"}}, 1, 3), {cutName}},
        {"cut length", file({{4, "east"}}, 2, 0), {"east"}},
        {"no count", {1, 2}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrainManager::ReadPathNames(c.bytes.data(), int64_t(c.bytes.size()), "test"), c.names) << c.what;
    // Bounded fuzz: random bytes never read past the end.
    std::mt19937 rng(96);
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> bytes(rng() % 64);
        for (uint8_t& b : bytes) b = uint8_t(rng());
        if (bytes.size() >= 4 && i % 2) bytes[3] = 0;   // small counts
        const auto names = TrainManager::ReadPathNames(bytes.data(), int64_t(bytes.size()), "fuzz");
        size_t total = 0;
        for (const std::string& n : names) total += n.size();
        EXPECT_LE(total, bytes.size());
    }
}

// --- cars from the level data and the manager's trains ---------------------------------------------

namespace {

class TrainData : public Trains {
protected:
    void Write(const std::string& tool, const std::string& command, const std::string& file, const std::string& json) {
        std::string out;
        ASSERT_TRUE(gametest::RunTool(tool, command + " " + kztest::shellQuote(app_.data() + "/" + file) + " -", json, &out))
            << out;
    }
    // Templates up to index 236: an engine (kind 31) at 214 and a passenger car (kind 32) at
    // 236, every other one unused.
    void TrainTemplates() {
        manager->metaTypes.clear();
        for (int32_t i = 0; i <= TrainCar::kWagonMetaType; ++i) {
            GameObjectData r = propkit::PropRecord("", -1);
            if (i == TrainCar::kEngineMetaType || i == TrainCar::kWagonMetaType) {
                r = propkit::PropRecord(i == TrainCar::kEngineMetaType ? "train_engine" : "train_wagon",
                                        i == TrainCar::kEngineMetaType ? EngineCar::kTypeId : PassengerCar::kTypeId);
                r.flags = 0;
                r.modelFile = "train_car.bdae";
            }
            AddTemplate(leveltest::BytesOf(r));
        }
    }
    Path* StraightNamed(const char* name, float y) {
        Path* path = Straight(6000, 1000, y);
        path->name = name;
        return path;
    }

    gametest::DeviceApplication app_;
};

} // namespace

TEST_F(TrainData, CarRecordsLoadAsTheirClassesAndKeepTheirPlace) {
    AddMetaType("car_", TrainCar::kTypeId);
    Write("level_data.py", "objects", "cars.bin",
          R"({"records": [
              {"type": "traincar", "name": "car_t", "flags": 1, "position": [1000, 2000, 50], "modelFile": "train_a.bdae",
               "rotation": [1518500249, 0, 0, 1518500249]},
              {"type": "engine", "name": "car_e", "flags": 1, "modelFile": "train_b.bdae"},
              {"type": "passenger", "name": "car_p", "modelFile": "train_c.bdae"},
              {"type": "explosive", "name": "car_x", "modelFile": "train_d.bdae", "prop": {"value4": 7}},
              {"type": "cargo", "name": "car_c", "flags": 1, "listIndex": 0, "modelFile": "train_e.bdae"}]})");
    manager->LoadLevelObjects("cars.bin");
    struct Case {
        const char* name;
        const RttiRecord* type;
    };
    const Case cases[] = {{"car_t", &TrainCar::kTypeRecord},
                          {"car_e", &EngineCar::kTypeRecord},
                          {"car_p", &PassengerCar::kTypeRecord},
                          {"car_x", &ExplosiveCar::kTypeRecord},
                          {"car_c", &CargoCar::kTypeRecord}};
    int32_t listed = 0;
    for (int32_t l = 0; l < GameObjectManager::kListCount; ++l) listed += manager->GetList(l)->Count();
    EXPECT_EQ(listed, 5) << "each car in one list, though an active car hides itself while its record applies";
    for (const Case& c : cases) {
        LevelObject* o = manager->FindObject(c.name, false);
        ASSERT_NE(o, nullptr) << c.name;
        EXPECT_EQ(o->GetTypeRecord(), c.type) << c.name;
        EXPECT_TRUE(IsOfType(o->GetTypeRecord(), &TrainCar::kTypeRecord)) << c.name;
    }
    EXPECT_EQ(static_cast<ExplosiveCar*>(manager->FindObject("car_x", false))->explosionKind, 7);
    // An active car's body stands where the record put it, turned as its model (90 degrees).
    auto* t = static_cast<TrainCar*>(manager->FindObject("car_t", false));
    ASSERT_NE(t->body, nullptr);
    EXPECT_NEAR((t->GetPosition() - vector3d(1000, 2000, 50)).getLength(), 0.0f, 1e-3f);
    EXPECT_NEAR(t->body->GetPosition().x, 10.0f, 1e-4f);
    EXPECT_NEAR(t->body->GetPosition().y, 20.0f, 1e-4f);
    EXPECT_NEAR(std::remainder(t->body->GetAngle() - kPi / 2, 2 * kPi), 0.0f, 1e-3f);
    // The stadium is the model's, wherever the car stands: its fixtures in the body's frame.
    for (ph::phFixture* f = t->body->GetFixtureList(); f; f = f->GetNext()) {
        if (f->GetType() != ph::Shape::kCircle) continue;
        EXPECT_NEAR(std::fabs(static_cast<const ph::phCircleShape*>(f->GetShape())->p.y), 0.0f, 1e-5f)
            << "the stand-in model's box is 2 units long: both caps at its middle";
    }
    EXPECT_FLOAT_EQ(t->carLength, 2.0f);
    manager->ClearAll();
}

TEST_F(TrainData, APathFileOfThreeNamesBuildsThreeTrainsOfFourCars) {
    TrainTemplates();
    StraightNamed("north", 0);
    StraightNamed("east", 5000);
    StraightNamed("south", 10000);
    Write("city_data.py", "trainpaths", "TrainPath.pyarray", R"({"names": ["north", "nowhere", "east", "south"]})");
    TrainManager* trains = TrainManager::GetInstance();
    EXPECT_EQ(trains->LoadPaths(), 1);
    ASSERT_EQ(trains->paths.size(), 4u);
    EXPECT_EQ(trains->paths[1], nullptr) << "a name that finds no object";
    EXPECT_EQ(trains->rideSounds.size(), 4u);
    ASSERT_EQ(trains->trains.size(), 3u);
    EXPECT_EQ(trains->current, 0);
    auto check = [&] {
        for (size_t i = 0; i < 3; ++i) {
            EngineCar* engine = trains->trains[i];
            ASSERT_EQ(engine->cars.size(), 3u);
            EXPECT_EQ(engine->metaTypeIndex, TrainCar::kEngineMetaType);
            EXPECT_EQ(engine->cars[0]->metaTypeIndex, TrainCar::kWagonMetaType);
            EXPECT_EQ(engine->cars[1]->metaTypeIndex, TrainCar::kWagonMetaType);
            EXPECT_EQ(engine->cars[2]->metaTypeIndex, TrainCar::kEngineMetaType) << "an engine at the tail";
            EXPECT_FALSE(engine->cars[1]->reversed);
            EXPECT_TRUE(engine->cars[2]->reversed);
            for (TrainCar* car : engine->cars) EXPECT_EQ(car->ownerTrain, engine);
            EXPECT_EQ(engine->ownerTrain, engine);
            EXPECT_NEAR(engine->pathDistance + engine->carLength / 2, engine->GetTrainLength(), 1e-3f)
                << "at the start of its path";
            EXPECT_FLOAT_EQ(engine->topSpeed, 20.0f);
        }
    };
    check();
    // Moved along, then taken down and built again: at the starts, train 0 current.
    for (int frame = 0; frame < 1800; ++frame) trains->Update(1.0f / 30.0f);
    EXPECT_NE(trains->current, 0) << "the first train ran to its end and passed the turn";
    trains->RemoveTrains();
    EXPECT_TRUE(trains->trains.empty());
    EXPECT_EQ(trains->current, -1);
    // (Named after their templates, the destroyed cars are only deactivated, out of sight and
    // without bodies.)
    int32_t cars = 0;
    for (int32_t l = 0; l < GameObjectManager::kListCount; ++l)
        for (LevelObject* o = manager->GetListHead(l); o; o = o->next)
            if (IsOfType(o->GetTypeRecord(), &TrainCar::kTypeRecord) && (o->IsActive() || static_cast<TrainCar*>(o)->body))
                ++cars;
    EXPECT_EQ(cars, 0) << "removed with their cars";
    trains->CreateTrains();
    ASSERT_EQ(trains->trains.size(), 3u);
    EXPECT_EQ(trains->current, 0);
    check();
    // A car destroyed by the manager (deferred): its body off, and its engine lets go of it.
    EngineCar* first = trains->trains[0];
    TrainCar* wagon = first->cars[0];
    first->UpdateVisibility();   // shown near the camera: the bodies on
    ASSERT_TRUE(wagon->body && wagon->body->IsActive());
    manager->DestroyObject(wagon, false);
    EXPECT_FALSE(wagon->body->IsActive());
    EXPECT_EQ(first->cars.size(), 2u);
    EXPECT_NEAR(first->GetTrainLength(), first->carLength + 2 * (first->carLength + 60), 1e-3f);
    // Read once: a second load changes nothing.
    Write("city_data.py", "trainpaths", "TrainPath.pyarray", R"({"names": ["north"]})");
    trains->LoadPaths();
    EXPECT_EQ(trains->trains.size(), 3u);
    // The level's objects cleared: trains and paths forgotten, the file read again next time.
    manager->ClearAll();
    EXPECT_TRUE(trains->trains.empty());
    EXPECT_TRUE(trains->paths.empty());
    EXPECT_FALSE(trains->loaded);
    trains->Update(0.1f);
    trains->UpdatePostPhysics();
    StraightNamed("north", 0);
    TrainTemplates();
    trains->LoadPaths();
    EXPECT_EQ(trains->trains.size(), 1u);
}

// The script commands over the manager's trains: enabling while trains run puts a new train at
// the start of each path in place of the running one, never a second on a path; disabling takes
// every train away and its rewind starts them again.
TEST_F(TrainData, TheScriptCommandsStartOneTrainAtTheStartOfEachPath) {
    TrainTemplates();
    StraightNamed("north", 0);
    StraightNamed("east", 5000);
    Write("city_data.py", "trainpaths", "TrainPath.pyarray", R"({"names": ["north", "east"]})");
    TrainManager* trains = TrainManager::GetInstance();
    ASSERT_EQ(trains->LoadPaths(), 1);
    ASSERT_EQ(trains->trains.size(), 2u);
    auto atTheirStarts = [&] {
        ASSERT_EQ(trains->trains.size(), 2u);
        int32_t running = 0;
        for (int32_t l = 0; l < GameObjectManager::kListCount; ++l)
            for (LevelObject* o = manager->GetListHead(l); o; o = o->next)
                if (IsOfType(o->GetTypeRecord(), &EngineCar::kTypeRecord) && o->IsActive() &&
                    static_cast<EngineCar*>(o)->ownerTrain == o)
                    ++running;
        EXPECT_EQ(running, 2) << "one train a path";
        for (size_t i = 0; i < 2; ++i) {
            const EngineCar* engine = trains->trains[i];
            EXPECT_EQ(engine->path, trains->paths[i]);
            EXPECT_NEAR(engine->pathDistance + engine->carLength / 2, engine->GetTrainLength(), 1e-3f);
        }
    };
    auto run = [&] {
        const float start = trains->trains[0]->pathDistance;
        for (int frame = 0; frame < 300; ++frame) trains->Update(1.0f / 30.0f);
        ASSERT_GT(trains->trains[0]->pathDistance, start + 10.0f) << "the train moved on";
    };
    Script script(1, kStoryScript);
    run();
    TrainEnableAll enable(&script);
    enable.Start();
    atTheirStarts();
    run();
    TrainDisableAll disable(&script);
    disable.Start();
    EXPECT_TRUE(trains->trains.empty());
    disable.Rewind();
    atTheirStarts();
}

TEST_F(TrainData, DamagedPathFilesBuildFewerTrainsAndSaySo) {
    TrainTemplates();
    StraightNamed("north", 0);
    StraightNamed("east", 5000);
    struct Case {
        const char* what;
        const char* json;
        size_t trains;
    };
    const Case cases[] = {
        {"negative count", R"({"names": ["north"], "count": -5})", 0},
        {"huge count", R"({"names": ["north", "east"], "count": 2000000000})", 2},
        {"huge name length", R"({"names": ["north", "east"], "lengths": [5, 2000000000]})", 1},
        {"cut name", R"({"names": ["north", "east"], "truncate": 19})", 1},
        {"no file", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove((app_.data() + "/TrainPath.pyarray").c_str());
        if (*c.json) Write("city_data.py", "trainpaths", "TrainPath.pyarray", c.json);
        TrainManager* trains = TrainManager::GetInstance();
        trains->RemoveTrains();
        trains->Forget();
        gametest::LogCapture log;
        trains->LoadPaths();
        EXPECT_EQ(trains->trains.size(), c.trains);
        if (*c.json && c.trains < 2) {
            EXPECT_TRUE(log.contains("TrainPath.pyarray")) << log.text();
        }
    }
}

TEST_F(Trains, EachRideSoundFollowsTheNearestMovingCarTheFasterFirst) {
    TrainManager* trains = TrainManager::GetInstance();
    SoundManager* sounds = SoundManager::GetInstance();
    sounds->ResetEmitters();
    // Two single-engine trains the same distance from the player, one running faster.
    EngineCar* slow = Train(Straight(20000, 1000, -3000.0f), 0);
    EngineCar* fast = Train(Straight(20000, 1000, 3000.0f), 0);
    for (EngineCar* e : {slow, fast}) {
        e->Activate();
        e->MoveTo(10000);
        e->waiting = false;
        e->nearCamera = true;
    }
    slow->speedRatio = 0.2f;
    fast->speedRatio = 0.9f;
    Player::GetInstance()->Reset();
    LevelObject* player = Car<TrainCar>();
    player->SetPosition(vector3d(slow->GetPosition().X, 0, 0));
    SetPlayerObject(player);
    trains->rideSounds.resize(3);
    trains->UpdatePostPhysics();
    auto at = [&](size_t i) {
        const SoundManager::Emitter* e = sounds->GetEmitter(trains->rideSounds[i]);
        return e ? vector3d(e->position[0], e->position[1], e->position[2]) : vector3d(-1, -1, -1);
    };
    const SoundManager::Emitter* first = sounds->GetEmitter(trains->rideSounds[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->loop);
    EXPECT_EQ(first->label, TrainManager::kRideSound);
    EXPECT_EQ(at(0), fast->GetPosition()) << "equal distance: the faster train wins";
    EXPECT_FLOAT_EQ(first->gain, 0.9f);
    EXPECT_EQ(at(1), slow->GetPosition());
    EXPECT_FLOAT_EQ(sounds->GetEmitter(trains->rideSounds[1])->gain, 0.2f);
    EXPECT_EQ(sounds->GetEmitter(trains->rideSounds[2]), nullptr) << "no candidate left: nothing plays";
    // A train waiting at its turn, or far from the camera, sounds no more; the player moving
    // nearer the slow one gives it the first emitter.
    fast->waiting = true;
    player->SetPosition(slow->GetPosition() + vector3d(0, 100, 0));
    trains->UpdatePostPhysics();
    EXPECT_EQ(at(0), slow->GetPosition());
    EXPECT_FALSE(sounds->isEmitterPlaying(trains->rideSounds[1])) << "stopped";
    slow->nearCamera = false;
    trains->UpdatePostPhysics();
    EXPECT_FALSE(sounds->isEmitterPlaying(trains->rideSounds[0]));
    // Beyond 10000 units nothing sounds.
    slow->nearCamera = true;
    player->SetPosition(slow->GetPosition() + vector3d(0, 10001, 0));
    trains->UpdatePostPhysics();
    EXPECT_FALSE(sounds->isEmitterPlaying(trains->rideSounds[0]));
    SetPlayerObject(nullptr);
    sounds->ResetEmitters();
}

// --- the explosive car ------------------------------------------------------------------------------

namespace {

// A model scene file with one morph controller "morph" over a triangle "base" and one target.
std::string MorphFile(const std::string& path) {
    using namespace scenefile;
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    auto triangle = [](float z) {
        SMeshDataDesc d;
        d.VertexCount = 3;
        SVertexArrayDesc position;
        d.Arrays = {position};
        const float p[9] = {0, 0, z, 1, 0, z, 0, 1, z};
        d.VertexData.resize(sizeof p);
        std::memcpy(d.VertexData.data(), p, sizeof p);
        SPrimitiveGroupDesc g;
        g.LastVertex = 2;
        g.IndexCount = 3;
        g.Indices = indices16({0, 1, 2});
        d.Groups = {g};
        d.Box = {0, 0, z, 1, 1, z};
        return d;
    };
    b.addGeometry(SGeometryDesc{"base", 0, b.writeMeshData(kResident, triangle(0))});
    b.addGeometry(SGeometryDesc{"dent", 0, b.writeMeshData(kResident, triangle(-1))});
    const SPlace data = w.addRecord(kResident, 32);
    w.setPointer(data, b.text("#base"));
    w.setU32(data + 4, 0);
    w.setU32(data + 16, 1);
    const uint32_t target = 1;
    const float weight = 0.0f;
    w.setPointer(data + 20, w.addBytes(kResident, &target, 4));
    w.setPointer(data + 28, w.addBytes(kResident, &weight, 4));
    b.addController(SControllerDesc{1, "morph", data});
    b.finish();
    SSceneFile file;
    std::string error;
    EXPECT_TRUE(w.build(file, &error)) << error;
    EXPECT_TRUE(file.save(path)) << path;
    return path;
}

// A scene file of one empty node: the explosion effect a car's kind plays.
void EffectFile(const std::string& path) {
    using namespace scenefile;
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    SNodeDesc n;
    n.Id = n.Name = "effect";
    b.addVisualScene("v", "v", {n});
    b.addSceneInstance(6, "#v");
    b.finish();
    SSceneFile file;
    std::string error;
    EXPECT_TRUE(w.build(file, &error)) << error;
    EXPECT_TRUE(file.save(path)) << path;
}

class ExplosiveCars : public Trains {
protected:
    ~ExplosiveCars() override {
        ExplosionEffects::ReleaseAll();
        ExplosionEffects::SetCameraShake(0.0f);
    }
    ExplosiveCars() {
        ExplosionEffects::ReleaseAll();
        EffectFile(app_.data() + "/p_explosion_rpg_00.bdae");
        // The pooled effects: nodes the test can find again.
        SceneNodeManager::GetInstance()->SetModelMaker([](const std::string& file) {
            quarra::RefPtr<quarra::ISceneNode> node(new propkit::PartNode(0, file.c_str(), box3d()));
            return node;
        });
    }

    // An explosive car over a model with its morphing body first, the dummies, the far body and
    // a noting clip, made from its record (health 100, explosion kind 5).
    ExplosiveCar* Make(propkit::NotingClip** clip, int32_t health = 100) {
        quarra::RefPtr<LoadedModelNode> model = propkit::Model(box3d(vector3d(-150, -600, 0), vector3d(150, 600, 300)), clip);
        if (!db_) {
            db_ = std::make_unique<quarra::CColladaDatabase>(MorphFile(app_.temporary() + "/morph.bdae").c_str());
            driver_ = new quarra::CNullDriver(nullptr);
        }
        quarra::RefPtr<quarra::IColladaMesh> mesh = db_->createControllerMesh(driver_.get(), "morph", nullptr);
        EXPECT_TRUE(dynamic_cast<quarra::CColladaMorphingMesh*>(mesh.get()));
        quarra::RefPtr<quarra::ISceneNode> body(
            new quarra::CMeshSceneNode(mesh.get(), -1, vector3d(), quarra::quaternion(), vector3d(1, 1, 1)));
        model->addChild(body.get());
        for (const char* uid : {"dummy_p_smoke_00_-node", "dummy_p_smoke_01-node", "dummy_p_smoke_02-node",
                                "dummy_p_smoke_03-node", "dummy_p_smoke_04-node", "dummy_x_p_smoke_00_-node",
                                "dummy_x_p_smoke_01-node", "dummy_x_p_smoke_02-node", "dummy_x_p_fire_00-node",
                                "dummy_x_p_fire_01-node", "train_body_lod1-node"}) {
            quarra::RefPtr<quarra::ISceneNode> dummy(new propkit::PartNode(0, uid, box3d()));
            model->addChild(dummy.get());
        }
        // The record's model file loads as this model.
        SetSceneNodeMaker([model](const std::string&) { return quarra::RefPtr<quarra::ISceneNode>(model); });
        if (manager->FindMetaTypeIndex("boom") < 0) AddMetaType("boom", ExplosiveCar::kTypeId);
        auto* car = new ExplosiveCar(true);
        GameObjectData record = propkit::PropRecord("boom", ExplosiveCar::kTypeId, health);
        record.flags = 0;
        record.value4 = 5;
        record.modelFile = "train_explosive.bdae";
        car->ApplySpawnRecord(record);
        SetSceneNodeMaker(nullptr);
        manager->AddToList(car, 2);
        car->Activate();
        return car;
    }
    static std::vector<std::string> ChildNames(quarra::ISceneNode* node) {
        std::vector<std::string> out;
        for (quarra::ISceneNode* child : node->getChildren()) out.push_back(child->getUID());
        return out;
    }

    gametest::DeviceApplication app_;
    std::unique_ptr<quarra::CColladaDatabase> db_;
    quarra::RefPtr<quarra::CNullDriver> driver_;
};

} // namespace

TEST_F(ExplosiveCars, DamageDeformsTheBodyButTwoIsIgnored) {
    propkit::NotingClip* clip = nullptr;
    ExplosiveCar* car = Make(&clip);
    ASSERT_TRUE(car->morphNode);
    EXPECT_EQ(car->GetMorphWeight(), 0.0f);
    EXPECT_EQ(clip->Last(), "switch");
    EXPECT_EQ(clip->speed_, 0.0f) << "held";
    EXPECT_FLOAT_EQ(clip->Time, 0.5f) << "at the middle of the clip";
    EXPECT_FALSE(car->lodBodyNode->isVisible()) << "the far body is hidden";
    struct Case {
        float amount;
        int32_t returned;
        int32_t health;
        float weight;
    };
    const Case cases[] = {{2, 0, 100, 0.0f}, {3, 1, 97, 0.03f}, {47, 1, 50, 0.5f}, {2, 0, 50, 0.5f}, {2.5f, 1, 48, 0.52f}};
    for (const Case& c : cases) {
        EXPECT_EQ(car->TakeDamage(c.amount, 0, nullptr, 0), c.returned) << c.amount;
        EXPECT_EQ(car->health, c.health) << c.amount;
        EXPECT_NEAR(car->GetMorphWeight(), c.weight, 1e-6f) << c.amount;
    }
    // Back to intact: no dent, the clip at its middle again, whatever the force.
    car->ResetState(false);
    EXPECT_EQ(car->health, 100);
    EXPECT_EQ(car->GetMorphWeight(), 0.0f);
    EXPECT_FLOAT_EQ(clip->Time, 0.5f);
    // No maximum health: wholly dented, no division.
    car->maxHealth = 0;
    car->health = 10;
    car->TakeDamage(3, 0, nullptr, 0);
    EXPECT_EQ(car->GetMorphWeight(), 1.0f);
}

TEST_F(ExplosiveCars, ADestroyedCarBlowsUpThreeTimesAlongItselfAndShowsTheWreck) {
    propkit::NotingClip* clip = nullptr;
    ExplosiveCar* car = Make(&clip);
    EXPECT_EQ(ExplosionEffects::GetNextInstance(5), 1) << "its explosion prepared once";
    ASSERT_EQ(car->smokeEffects.size(), 5u);
    ASSERT_EQ(car->fireEffects.size(), 2u);
    for (const auto& e : car->smokeEffects) EXPECT_FALSE(e->isVisible());
    EXPECT_EQ(ChildNames(car->smokeDummies[0]), (std::vector<std::string>{ExplosiveCar::kSmokeFile}));
    // Along +y, 0.3 of its 1200 units either way.
    car->SetPosition(vector3d(1000, 2000, 0));
    car->SetRotationEuler(vector3d(0, -1, 0));
    car->AlignToPath(vector3d(0, 0, 0), vector3d(0, -1, 0), vector3d(1000, 2000, 0));
    SoundManager::GetInstance()->ResetEmitters();
    car->TakeDamage(100, 0, nullptr, 0);
    EXPECT_TRUE(car->IsDestroyed());
    // Three explosions of its kind: the instances after the prepared one, each where it played.
    EXPECT_EQ(ExplosionEffects::GetNextInstance(5), 1);
    const vector3d played[3] = {ExplosionEffects::GetInstance(5, 2)->getPosition(),
                                ExplosionEffects::GetInstance(5, 0)->getPosition(),
                                ExplosionEffects::GetInstance(5, 1)->getPosition()};
    EXPECT_EQ(played[0], vector3d(1000, 2000, 0));
    EXPECT_EQ(played[1], vector3d(1000, 1640, 0));
    EXPECT_EQ(played[2], vector3d(1000, 2360, 0));
    EXPECT_EQ(ExplosionEffects::GetCameraShake(), 1000.0f);
    EXPECT_EQ(SoundManager::GetInstance()->PlayingCount(ExplosiveCar::kExplosionSound), 3);
    EXPECT_FALSE(clip->loop_);
    EXPECT_FLOAT_EQ(clip->Time, 1.0f) << "the wreck pose: the clip's end";
    for (ISceneNode* dummy : car->smokeDummies) EXPECT_TRUE(dummy->getChildren().empty());
    size_t moved = 0;
    for (ISceneNode* dummy : car->explosionSmokeDummies) moved += dummy->getChildren().size();
    EXPECT_EQ(moved, 5u);
    for (ISceneNode* dummy : car->fireDummies) EXPECT_EQ(ChildNames(dummy), (std::vector<std::string>{ExplosiveCar::kFireFile}));
    SoundManager::GetInstance()->ResetEmitters();
}

TEST_F(TrainData, TheModelsWheelsSpinAndItsCollisionMeshHides) {
    AddMetaType("car_", TrainCar::kTypeId);
    struct Case {
        const char* what;
        std::vector<const char*> parts;
        uint32_t radius;
    };
    const Case cases[] = {
        {"four wheels", {"wheel_front_left-node", "wheel_front_right-node", "wheel_back_left-node", "wheel_back_right-node", "collision-mesh"}, 45},
        {"no front-left wheel", {"wheel_front_right-node", "wheel_back_left-node", "wheel_back_right-node"}, 0},
        {"no wheels", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quarra::RefPtr<LoadedModelNode> model = propkit::Model(box3d(vector3d(-150, -600, 0), vector3d(150, 600, 300)));
        for (const char* uid : c.parts) {
            // Wheels 91 units across (the radius is a whole number of units); the mesh as big as the car.
            const box3d box = std::string(uid) == "collision-mesh" ? box3d(vector3d(-150, -600, 0), vector3d(150, 600, 300))
                                                                 : box3d(vector3d(-10, -45.5f, -45.5f), vector3d(10, 45.5f, 45.5f));
            quarra::RefPtr<quarra::ISceneNode> part(new propkit::PartNode(0, uid, box));
            model->addChild(part.get());
        }
        SetSceneNodeMaker([model](const std::string&) { return quarra::RefPtr<quarra::ISceneNode>(model); });
        auto* car = new TrainCar(true);
        GameObjectData record = propkit::PropRecord("car_w", TrainCar::kTypeId);
        record.modelFile = "train_w.bdae";
        car->ApplySpawnRecord(record);
        SetSceneNodeMaker(nullptr);
        manager->AddToList(car, 2);
        EXPECT_EQ(car->wheelRadius, c.radius);
        if (c.parts.size() == 5) {
            for (int i = 0; i < 4; ++i) EXPECT_STREQ(car->wheels[i]->getUID(), c.parts[size_t(i)]);
            EXPECT_FALSE(model->findNodeByUID("collision-mesh")->isVisible());
        }
        // A train running at 10 m/s for 0.1 s turns the back wheels by 1 m / 0.45 m, or not at all.
        EngineCar* engine = Car<EngineCar>();
        engine->currentSpeed = 1000.0f;
        car->ownerTrain = engine;
        car->SpinWheels(0.1f, true);
        if (car->wheels[2]) {
            quarra::matrix4 m;
            car->wheels[2]->getRotation().getMatrix(m);
            const float turned = std::remainder(m.getRotationDegrees().X, 360.0f);
            EXPECT_NEAR(turned, c.radius ? std::remainder(1.0f / 0.45f * 57.29578f, 360.0f) : 0.0f, 0.05f);
        }
        manager->ClearAll();
    }
}

TEST_F(Trains, ShowPathDrawsEveryPathInRed) {
    DebugDraw::Clear();
    TrainManager* trains = TrainManager::GetInstance();
    trains->paths = {MakePath({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}}), nullptr, MakePath({{0, 0, 5}, {0, 50, 5}})};
    trains->Update(0.01f);
    EXPECT_EQ(DebugDraw::GetPointCount(), 0u) << "off by default";
    gShowPath = true;
    trains->Update(0.01f);
    ASSERT_EQ(DebugDraw::GetPointCount(), 6u) << "three segments";
    for (const quarra::color& c : DebugDraw::GetColours()) EXPECT_EQ(c, DebugDraw::ToColour(0xFFFF0000u));
    const std::vector<float>& p = DebugDraw::GetPositions();
    EXPECT_EQ(std::vector<float>(p.begin() + 12, p.begin() + 18), (std::vector<float>{0, 0, 5, 0, 50, 5}));
    DebugDraw::Clear();
    trains->paths.clear();
}

TEST_F(TrainData, TheAssembledCityNamesItsRailForATrain) {
    std::string out;
    ASSERT_TRUE(gametest::RunTool("city_data.py", "assemble " + kztest::shellQuote(app_.data()), "", &out)) << out;
    manager->LoadLevelObjects("./city_in.bin");
    TrainTemplates();
    TrainManager* trains = TrainManager::GetInstance();
    trains->LoadPaths();
    ASSERT_EQ(trains->paths.size(), 1u);
    ASSERT_NE(trains->paths[0], nullptr);
    EXPECT_EQ(trains->paths[0]->name, "rail_in");
    EXPECT_EQ(trains->paths[0]->GetPointCount(), 3);
    ASSERT_EQ(trains->trains.size(), 1u);
    EXPECT_EQ(trains->trains[0]->path, trains->paths[0]);
}
