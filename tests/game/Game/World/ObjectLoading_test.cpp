// Loading the level's objects from files the writer script makes: object and spawn-object
// files, templates, LOD classes and the marker variants, with damaged files of each kind.
#include "LevelObjectKit.h"

#include "Game/Varkon/Vehicle/Motorbike.h"
#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "Game/Vehicles/VehicleTypeRecords.h"
#include "Game/World/Path.h"
#include "Game/World/Transformation.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <random>

using namespace leveltest;

namespace {

// Fixture that pairs files on disk with the manager from the base class. Write and WriteBytes put
// files in the data directory of app_, and the loaders find them there by bare names such as
// "level.bin". Read and Names then give the two sides to compare: the file's bytes and what the
// lists hold.
class Loading : public LevelObjects {
protected:
    // Writes data/<file> with the script's command.
    void Write(const std::string& command, const std::string& file, const std::string& json) {
        std::string out;
        // The path goes into a command line, so it is quoted. ASSERT_TRUE in a void helper returns
        // from the helper alone: after a failed write the test is marked failed but its body runs
        // on.
        ASSERT_TRUE(gametest::RunTool("level_data.py",
                                      command + " " + kztest::shellQuote(app_.data() + "/" + file) + " -", json, &out))
            << out;
    }
    void WriteBytes(const std::string& file, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/" + file, bytes.data(), bytes.size()));
    }
    std::vector<uint8_t> Read(const std::string& file) { return kztest::readFile(app_.data() + "/" + file); }
    std::vector<std::string> Names(int32_t list) {
        // Follows the next pointers from the head, so a comparison with the result checks the
        // order in the list as well as its members.
        std::vector<std::string> out;
        for (LevelObject* o = manager->GetListHead(list); o; o = o->next) out.push_back(o->name);
        return out;
    }

    gametest::DeviceApplication app_;
};

} // namespace

TEST_F(Loading, ObjectFilesLoadRecordByRecord) {
    Write("metatypes", "metatypes.gmap",
          R"({"templates": [{"type": "car", "name": "car_", "listIndex": 1, "flags": 1},
                            {"name": "unused", "kind": -1},
                            {"type": "transformation", "name": "spot"},
                            {"type": "path", "name": "route"}]})");
    // The templates come before the level because loading an object links it to one: car_red later
    // has index 0, the template "car_" with which its name begins.
    manager->LoadMetaTypes("./metatypes.gmap");
    ASSERT_EQ(manager->metaTypes.size(), 4u);
    EXPECT_EQ(manager->metaTypes[0].kind, 4);
    // The template of kind -1 loses its name but keeps its slot, so the ones after it keep their
    // indexes: "route" is still at 3.
    EXPECT_EQ(manager->metaTypes[1].nameLength, 0);
    // The name is compared through its stored length, not as a terminated string.
    EXPECT_EQ(std::string(manager->metaTypes[3].name, size_t(manager->metaTypes[3].nameLength)), "route");

    Write("objects", "level.bin",
          R"({"records": [
              {"type": "zone", "name": "zone_1", "list": [1, 2, 3]},
              {"type": "car", "name": "car_red", "flags": 3, "listIndex": 1, "position": [1, 2, 3]},
              {"type": "point", "name": "point_1"},
              {"type": "transformation", "name": "spot_a", "flags": 0, "extra": "0102030405"},
              {"type": "path", "name": "route_1", "flags": 1, "listIndex": 3, "count": 300, "values": [0, 0, 0, 0, 0, 9]},
              {"type": "marker", "name": "spot_enc", "flags": 2, "listIndex": 0},
              {"name": "plain", "kind": 19, "flags": 1, "listIndex": 9}]})");
    gametest::LogCapture log;
    // Records that lead elsewhere are mixed in on purpose of the checks below: a zone and a point
    // that join no list, a record with extra bytes at its end, and a path with a count its data
    // can't meet. The objects after them must still load, which they do only if the loader goes on
    // from the record's stated size and not from where a reader stopped.
    manager->LoadLevelObjects("level.bin");
    // The list follows from flags and listIndex. With flags 1, 2 or 3 the object goes to its
    // listIndex: route_1 to 3, spot_enc to 0, car_red to 1. With flags 0, as for spot_a, or with
    // an index such as 9, it goes to list 2.
    EXPECT_EQ(Names(0), (std::vector<std::string>{"spot_enc"}));
    EXPECT_EQ(Names(1), (std::vector<std::string>{"car_red"}));
    EXPECT_EQ(Names(2), (std::vector<std::string>{"spot_a", "plain"})) << "inactive, or a list past the five";
    EXPECT_EQ(Names(3), (std::vector<std::string>{"route_1"}));
    EXPECT_TRUE(log.contains("Path points: count 300")) << "a reader that would run on stops at its record";
    auto* route = static_cast<Path*>(manager->GetListHead(3));
    EXPECT_EQ(route->GetTypeRecord(), &Path::kTypeRecord);
    // The refused count leaves the path without points, but the object itself is kept and listed.
    EXPECT_EQ(route->GetPointCount(), 0);
    EXPECT_EQ(manager->GetListHead(0)->GetTypeRecord(), &Transformation::kTypeRecord) << "kind 29 loads a Transformation";
    LevelObject* car = manager->GetListHead(1);
    EXPECT_EQ(car->GetTypeRecord(), &kCarTypeRecord) << "the vehicle kinds' stand-in class";
    EXPECT_EQ(car->metaTypeIndex, 0);
    EXPECT_TRUE(manager->metaTypes[0].HasKind(4));
    EXPECT_TRUE(manager->metaTypes[2].HasKind(16));

    // The spawn-object file takes only the spawn points and zones, and lists nothing.
    manager->ClearAll();
    // The same file is read again after ClearAll, so an object in a list could only come from this
    // call.
    manager->LoadSpawnObjects("level.bin");
    for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(Names(i).empty());

    // Templates: a spawned car is unnamed, in its template's list, and marks the template.
    manager->metaTypes[0].kindMask = 0;
    // The template's kind bits were just set to zero, so bit 4 found below must come from this
    // spawn and not from the level load.
    LevelObject* spawned = manager->SpawnFromMetaType(0);
    ASSERT_NE(spawned, nullptr);
    EXPECT_TRUE(spawned->name.empty());
    EXPECT_EQ(spawned->list, manager->GetList(1));
    EXPECT_TRUE(manager->metaTypes[0].HasKind(4));
    // Unlike a spawned object, a created one keeps the template's name and joins no list. ClearAll
    // can't reach it through the lists, so the test deletes it.
    LevelObject* created = manager->CreateFromMetaType(2);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->list, nullptr);
    EXPECT_EQ(created->name, "spot");
    delete created;
    // Four templates are loaded, so index 4 is the first one past the end and gives null.
    EXPECT_EQ(manager->SpawnFromMetaType(4), nullptr);

    // Missing files: nothing.
    manager->ClearAll();
    manager->LoadLevelObjects("missing.bin");
    manager->LoadSpawnObjects("missing.bin");
    for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(Names(i).empty());
}

// Vehicle records of every kind, with lists, texts and trailers of different lengths, between
// two other records: cars, motorbikes, boats, helicopters, airplanes and the jetpack load as
// vehicles of their kind, and the loader goes on at the next record; the vehicle reader with the
// kind's trailer ends each record and each template exactly.
TEST_F(Loading, VehicleRecordsOfEveryKindBetweenOtherRecords) {
    // Six records without the brackets around them, so the same text can go into both the object
    // file and the template file. The icon is ten times the record's place, 10 for the car up to
    // 60 for the jetpack, which lets one loop check them.
    const char* vehicles =
        R"({"type": "car", "name": "car_1", "flags": 1, "mapIcon": 10,
            "vehicle": {"spawnInts": [1, 2], "impactSoundBig": "crash", "liftScale": 1.5}},
           {"type": "moto", "name": "moto_1", "flags": 1, "mapIcon": 20,
            "vehicle": {"mass": 180}, "trailer": {"reverseSpeedCap": 12}},
           {"type": "boat", "name": "boat_1", "flags": 1, "mapIcon": 30,
            "vehicle": {"spawnInts": [4, 5, 6]}, "trailer": {"alwaysAfloat": true, "recordValue": 7}},
           {"type": "helicopter", "name": "heli_1", "flags": 1, "mapIcon": 40,
            "trailer": {"impactSound": "rotor_hit", "impactSoundAlt": "rotor_hit_water"}},
           {"type": "airplane", "name": "plane_1", "flags": 1, "mapIcon": 50,
            "vehicle": {"spawnByte31": true}, "trailer": {"seaplane": true, "maxBankDeg": 40, "impactSound": "wing",
            "impactSoundAlt": "", "stallSpeedKmh": 90}},
           {"type": "jetpack", "name": "jet_1", "flags": 1, "mapIcon": 60,
            "trailer": {"unusedLabel": "x", "impactSound": "jet_hit", "unused": 3}})";
    // The plain records on both sides show whether the loader keeps its place. "last" has its own
    // list and position, so a wrong step over a vehicle would show in either.
    Write("objects", "level.bin",
          std::string(R"({"records": [{"type": "transformation", "name": "first", "flags": 1, "position": [0, 0, 0]},
                                      )") +
              vehicles +
              R"(, {"type": "transformation", "name": "last", "flags": 1, "listIndex": 1, "position": [7, 8, 9]}]})");
    Write("metatypes", "metatypes.gmap", std::string(R"({"templates": [)") + vehicles + "]}");

    manager->LoadLevelObjects("level.bin");
    EXPECT_EQ(Names(0),
              (std::vector<std::string>{"first", "car_1", "moto_1", "boat_1", "heli_1", "plane_1", "jet_1"}));
    ASSERT_EQ(Names(1), std::vector<std::string>{"last"});
    EXPECT_EQ(manager->GetListHead(1)->GetPosition(), quarra::vector3d(7, 8, 9));
    int x = 1;
    // In the order of the file. The walk starts behind "first" with x at 1, so the boat, third of
    // the vehicles, is compared with types[2] and icon 30.
    const RttiRecord* const types[] = {&kCarTypeRecord, &kMotoTypeRecord, &kBoatTypeRecord,
                                       &kHelicopterTypeRecord, &kAirplaneTypeRecord, &kJetpackTypeRecord};
    for (LevelObject* o = manager->GetListHead(0)->next; o; o = o->next, ++x) {
        EXPECT_EQ(o->GetTypeRecord(), types[x - 1]) << o->name;
        EXPECT_EQ(o->mapIcon, 10 * x) << o->name;
    }
    // The bike's trailer carries its reverse cap.
    Moto* bike = AsMoto(manager->GetListHead(0)->next->next);
    // An assertion and not an expectation, since the next line reads through the pointer.
    ASSERT_NE(bike, nullptr);
    EXPECT_EQ(bike->m_reverseSpeedCap, 12u);

    // Record by record, and template by template.
    const std::vector<uint8_t> file = Read("level.bin");
    // Holds pointers, not copies: they lead into file and later into the templates' blobs, so
    // neither may change or go away before the loop below is done.
    std::vector<std::pair<const uint8_t*, int32_t>> records;
    // After four leading bytes the file is a row of records, a 32-bit size and then that many
    // bytes. A first record of size 100 has its size at 4 and its data at 8, and the next size is
    // at 108.
    for (size_t at = 4; at + 4 <= file.size();) {
        int32_t size;
        std::memcpy(&size, &file[at], 4);
        records.emplace_back(&file[at + 4], size);
        at += 4 + size_t(size);
    }
    ASSERT_EQ(records.size(), 8u);
    // Dropping "first" and "last" leaves the six vehicles at 0 to 5. The templates follow at 6 to
    // 11 in the same order, which is why i % 6 finds the kind for both halves.
    records.erase(records.begin());
    records.pop_back();
    manager->LoadMetaTypes("./metatypes.gmap");
    ASSERT_EQ(manager->metaTypes.size(), 6u);
    for (const MetaType& m : manager->metaTypes) records.emplace_back(m.blob, m.blobSize);
    const int32_t kinds[] = {4, 5, 6, 7, 8, 41};
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        // The stream is just as long as the record, so the final position equals the size only if
        // the two readers together take all of it, with no byte over.
        BufferStream buffer(0, records[i].second, const_cast<uint8_t*>(records[i].first));
        DataStream stream(&buffer, 0);
        VehicleSpawnRecord r;
        EXPECT_TRUE(ReadVehicleSpawnRecord(r, stream));
        EXPECT_EQ(r.kind, kinds[i % 6]);
        // The trailer follows the shared part in the same stream and its layout depends on the
        // kind, so it can be read only after the record has given r.kind.
        EXPECT_TRUE(ReadVehicleTrailer(r.kind, r, stream));
        EXPECT_EQ(stream.Tell(), records[i].second);
        // From 6 on the entry is a template, for which the manager has also noted a kind: i = 8 is
        // metaTypes[2], the boat, kind 6.
        if (i >= 6) {
            EXPECT_EQ(manager->metaTypes[i - 6].kind, kinds[i % 6]);
        }
    }
    VehicleSpawnRecord plane;
    // Template 4 is the airplane. Its values are checked one by one because ending at the right
    // byte doesn't prove that the fields landed in the right members.
    BufferStream buffer(0, manager->metaTypes[4].blobSize, manager->metaTypes[4].blob);
    DataStream stream(&buffer, 0);
    ReadVehicleSpawnRecord(plane, stream);
    ReadAirplaneTrailer(plane, stream);
    EXPECT_TRUE(plane.SingleFrontWheel());
    EXPECT_TRUE(plane.airplane.seaplane);
    EXPECT_EQ(plane.airplane.maxBankDeg, 40);
    EXPECT_EQ(plane.airplane.impactSound, "wing");
    EXPECT_EQ(plane.airplane.stallSpeedKmh, 90);
}

TEST_F(Loading, LodClassesAndProfilesAndInitTwice) {
    Write("lod", "lod.gmap",
          R"({"classes": [{"name": "tree", "switch": [1, 2], "switch2": [3], "mask0": [true], "entries": [[1, 2, 1, 0, 1]]},
                          {"name": "house", "switch": [5], "distances0": [7, 8]}]})");
    Write("metatypes", "metatypes.gmap", R"({"templates": [{"name": "a"}]})");
    // Init runs twice on the same files. The counts below stay at two classes and one template, so
    // the second run replaces the tables and doesn't add to them.
    manager->Init();
    manager->Init();
    ASSERT_EQ(manager->lodClasses.size(), 2u);
    EXPECT_EQ(manager->metaTypes.size(), 1u);
    EXPECT_EQ(manager->GetList(3)->id, 3);
    const LodClass& tree = manager->lodClasses[0];
    EXPECT_EQ(tree.switchDistances, (std::vector<float>{1, 2}));
    EXPECT_EQ(tree.mask0, std::vector<bool>{true});
    ASSERT_EQ(tree.entries.size(), 1u);
    EXPECT_TRUE(tree.entries[0].e);
    EXPECT_EQ(manager->lodClasses[1].distances0, (std::vector<float>{7, 8}));

    // Profile entries find their class by name. "house" takes 50 and 60, while "nothing" matches
    // no class and has no effect.
    manager->ApplyLodProfile({{"house", {50}, {60}}, {"nothing", {1}, {1}}});
    EXPECT_EQ(manager->lodClasses[1].switchDistances, std::vector<float>{50});
    EXPECT_EQ(manager->lodClasses[1].switchDistances2, std::vector<float>{60});
    // A profile replaces the one before it. With an empty one house goes from 50 back to 5, so the
    // distances from the file must outlive an applied profile.
    manager->ApplyLodProfile({});
    EXPECT_EQ(manager->lodClasses[1].switchDistances, std::vector<float>{5}) << "the file's distances again";
}

TEST_F(Loading, TheSceneNodeRule) {
    const int32_t m = AddMetaType("thing");
    // One call of MakeSceneNode: its input, the scene load it should ask for, with an empty text
    // for none, and whether a node comes back.
    struct Case {
        int32_t metaType;
        const char* model;
        const char* scene;
        uint32_t flags;
        const char* call;
        bool node;
    };
    // Without a template or without a model there is no node, even if a scene is named. A model
    // alone is loaded directly. With flag 0x400 the scene name decides: "inner" is loaded by name
    // out of the model, while no name makes the model a pooled one, which sets up the template's
    // pool and gives no node.
    const Case cases[] = {
        {-1, "a.bdae", "", 0, "", false},
        {m, "", "s", 0, "", false},
        {m, "a.bdae", "inner", 0x400, "LoadSceneByName a.bdae inner default", true},
        {m, "b.bdae", "", 0, "LoadSceneNode b.bdae default", true},
        {m, "pooled.bdae", "", 0x400, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        LevelObjectData r = Common("thing_1", 0, int32_t(c.flags), c.model);
        r.sceneName = c.scene;
        // Set again for each case, so the zero found after the loop comes from the last one. The
        // pooled case has to stay last for that.
        manager->metaTypes[size_t(m)].poolCount = 3;
        const bool node = bool(manager->MakeSceneNode(c.metaType, r, nullptr));
        EXPECT_EQ(node, c.node);
        // Expected to hold this case's calls alone; the calls of earlier cases must not show up
        // again.
        const std::vector<std::string> calls = Calls("Load");
        EXPECT_EQ(calls, c.call[0] ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }
    EXPECT_EQ(manager->metaTypes[size_t(m)].poolCount, 0) << "the pooled model reset the count";
    EXPECT_EQ(SceneNodeManager::GetInstance()->GetFile(manager->metaTypes[size_t(m)].poolSlot), "pooled.bdae");
}

TEST_F(Loading, DamagedFilesKeepTheirWholeEntriesAndSayWhichFile) {
    // A damaged file, the loader to run on it and the number of entries that must survive.
    struct Case {
        const char* what;
        const char* command;
        const char* file;
        const char* json;
        void (*load)(GameObjectManager*, const char*);
        size_t kept;
    };
    // These lambdas capture nothing, so they convert to the plain function pointer in Case. The
    // same conversion lets the checks below compare c.load with them to learn which table to
    // count.
    auto metatypes = [](GameObjectManager* m, const char* f) { m->LoadMetaTypes(f); };
    auto lod = [](GameObjectManager* m, const char* f) { m->LoadLodClasses(f); };
    auto highlights = [](GameObjectManager* m, const char* f) { m->LoadHighlights(f); };
    auto objects = [](GameObjectManager* m, const char* f) { m->LoadLevelObjects(f); };
    // Two outcomes run through the table. A count the file can't hold refuses the file at once, so
    // even its one whole entry is lost and 0 remain. Damage inside an entry, such as size 4000 for
    // "b", ends the load there and keeps what came before, here "a". With two models and one icon
    // the highlights keep both models.
    const Case cases[] = {
        {"template count negative", "metatypes", "metatypes.gmap", R"({"templates": [{"name": "a"}], "count": -1})", metatypes, 0},
        {"template count huge", "metatypes", "metatypes.gmap", R"({"templates": [{"name": "a"}], "count": 1000000})", metatypes, 0},
        {"template size past the end", "metatypes", "metatypes.gmap",
         R"({"templates": [{"name": "a"}, {"name": "b", "size": 4000}]})", metatypes, 1},
        {"template cut", "metatypes", "metatypes.gmap", R"({"templates": [{"name": "a"}, {"name": "b"}], "truncate": 120})",
         metatypes, 1},
        {"LOD count huge", "lod", "lod.gmap", R"({"classes": [{"name": "t"}], "count": 99999})", lod, 0},
        {"LOD lists cut", "lod", "lod.gmap", R"({"classes": [{"name": "t"}, {"name": "u", "switch": [1, 2, 3]}], "truncate": 80})",
         lod, 1},
        {"highlights N != M", "highlights", "Highlights.array", R"({"models": ["m1.bdae", "m2.bdae"], "icons": [4]})",
         highlights, 2},
        {"highlights count past the end", "highlights", "Highlights.array",
         R"({"models": ["m1.bdae"], "modelCount": 7, "icons": []})", highlights, 0},
        {"record size negative", "objects", "level.bin", R"({"records": [{"name": "a"}, {"name": "b", "size": -5}]})",
         objects, 1},
        {"record size past the end", "objects", "level.bin", R"({"records": [{"name": "a"}, {"name": "b", "size": 9999}]})",
         objects, 1},
        {"record count past the end", "objects", "level.bin", R"({"records": [{"name": "a"}], "count": 50000})", objects, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->ClearAll();
        manager->metaTypes.clear();
        // The table was changed directly, so the index over it is built anew before the next load.
        manager->IndexMetaTypes();
        manager->lodClasses.clear();
        Write(c.command, c.file, c.json);
        // Made inside the loop and after the file is written, so the count of messages naming the
        // file starts at zero for each load.
        gametest::LogCapture log;
        c.load(manager, c.file);
        EXPECT_EQ(log.count(c.file), 1u) << log.text();
        size_t kept = 0;
        if (c.load == metatypes) kept = manager->metaTypes.size();
        if (c.load == lod) kept = manager->lodClasses.size();
        if (c.load == highlights) kept = manager->markerSlots.size();
        // The records state no flags, and inactive objects go to list 2, so both lists are added
        // up.
        if (c.load == objects) kept = size_t(manager->GetList(0)->Count() + manager->GetList(2)->Count());
        EXPECT_EQ(kept, c.kept);
    }

    // A template whose name length reaches past its blob has no name and matches nothing.
    LevelObjectData bad = Common("abc");
    std::vector<uint8_t> blob = BytesOf(bad);
    blob[4] = 0xF0; // name length 240 in a blob of less
    // The entry is still added to the table; it just can't be found by name.
    AddTemplate(blob);
    EXPECT_EQ(manager->metaTypes.back().nameLength, 0);
    EXPECT_EQ(manager->FindMetaTypeIndex("abc"), -1);
}

// Apart from writing the files, nothing here is compared with an expected value. A bad read shows
// as a crash or in the report of a memory checker, so the test tells most when run under one.
TEST_F(Loading, MutatedFilesNeverReadOutside) {
    Write("metatypes", "m.gmap", R"({"templates": [{"type": "npc", "name": "ped_a", "npc": {"text": "hello"}},
        {"type": "path", "name": "r", "points": [[1, 2, 3], [4, 5, 6]]}, {"type": "zone", "name": "z", "list": [1, 2]}]})");
    Write("lod", "l.gmap", R"({"classes": [{"name": "tree", "switch": [1, 2], "mask1": [true, false], "entries": [[1, 2, 1, 0, 1]]}]})");
    Write("highlights", "h.array", R"({"models": ["m1.bdae", "m2.bdae"], "icons": [4, 5]})");
    Write("objects", "o.bin", R"({"records": [{"type": "path", "name": "r", "flags": 1, "points": [[1, 2, 3]]},
        {"type": "zone", "name": "z", "list": [1]}, {"type": "transformation", "name": "t", "flags": 2}]})");
    struct File {
        const char* name;
        void (*load)(GameObjectManager*, const char*);
    };
    // o.bin appears twice because the level loader and the spawn loader read the same format but
    // take different records.
    const File files[] = {
        {"m.gmap", [](GameObjectManager* m, const char* f) { m->LoadMetaTypes(f); }},
        {"l.gmap", [](GameObjectManager* m, const char* f) { m->LoadLodClasses(f); }},
        {"h.array", [](GameObjectManager* m, const char* f) { m->LoadHighlights(f); }},
        {"o.bin", [](GameObjectManager* m, const char* f) { m->LoadLevelObjects(f); }},
        {"o.bin", [](GameObjectManager* m, const char* f) { m->LoadSpawnObjects(f); }},
    };
    // A fixed seed gives the same changes on every run, so a failure can be repeated. The files
    // share one generator, so adding or reordering them changes what the later ones get.
    std::mt19937 random(80);
    gametest::LogCapture quiet;
    for (const File& f : files) {
        const std::vector<uint8_t> original = Read(f.name);
        for (int i = 0; i < 150; ++i) {
            std::vector<uint8_t> bytes = original;
            // Overwrites one to three bytes at random places; a remainder of 2 gives k = 3 and so
            // three writes.
            for (int k = 1 + int(random() % 3); k > 0; --k) bytes[random() % bytes.size()] = uint8_t(random());
            // Cuts off zero to five bytes. The sizes are unsigned, so this relies on the files
            // being longer than that.
            bytes.resize(bytes.size() - random() % 6);
            WriteBytes(f.name, bytes);
            f.load(manager, f.name);
            // Removes the objects so they don't pile up over 150 loads. The templates are not
            // touched by it, and the loop at the end needs them.
            manager->ClearAll();
        }
        // The next entry may name the same file: the second o.bin must start from whole bytes, not
        // from the last damaged ones.
        WriteBytes(f.name, original);
    }
    // Templates read from a mutated table still make objects without reading outside.
    for (size_t i = 0; i < manager->metaTypes.size(); ++i) delete manager->CreateFromMetaType(int32_t(i));
}

TEST_F(Loading, NpcRecordFieldsByTheWritersNames) {
    // Every field distinct, so a field read into another's place shows.
    Write("record", "npc.rec", R"({"type": "npc", "name": "ped", "npc": {"neverRandom": true, "health": 120,
        "fightsBack": true, "faction": 3, "burstLengths": [200, 400], "burstWaits": [500, 900, 7],
        "prefersMelee": true, "factionGroup": 4, "text": "hi", "weaponIndex": 5, "coverShots": 6,
        "firingRate": 0.5, "randomPedestrian": 1, "engageFactorNear": 0.25, "spawnGroup": 1,
        "engageFactorFar": 0.75, "reloadSpeed": 1.5, "guardZoneRadius": 10, "guardDetectionRadius": 11,
        "prefersThrowable": true, "guardProximityRadius": 12, "coverPeekPeriod": 1300, "cash": 140,
        "nameId": 15, "modelIndex": 16, "guardDetectionAngle": 45, "animationSet": 2, "field28": 2.5,
        "attackPlayerOnSight": 1, "voiceIndex": 8, "field31": 3.5, "followerClass": 2, "field33": 33,
        "field34": 34}})");
    const std::vector<uint8_t> bytes = Read("npc.rec");
    ASSERT_FALSE(bytes.empty());
    // Takes the bytes by value because the stream wants a pointer it may write through, and the
    // caller's copy is used again. The record is filled through the reference, so it can be looked
    // at even after a failed read.
    auto read = [](std::vector<uint8_t> data, NpcData& npc) {
        BufferStream buffer(0, int32_t(data.size()), data.data());
        DataStream stream(&buffer, 0);
        return npc.Read(stream);
    };
    NpcData npc;
    ASSERT_TRUE(read(bytes, npc));
    EXPECT_EQ(npc.kind, 10);
    EXPECT_TRUE(npc.neverRandom && npc.fightsBack && npc.prefersMelee && npc.prefersThrowable);
    EXPECT_EQ(npc.health, 120);
    EXPECT_EQ(npc.faction, 3);
    // The two lists have different lengths, two and three, so a reader that used one count for
    // both would be noticed.
    EXPECT_EQ(npc.burstLengths, (std::vector<int32_t>{200, 400}));
    EXPECT_EQ(npc.burstWaits, (std::vector<int32_t>{500, 900, 7}));
    EXPECT_EQ(npc.factionGroup, 4);
    EXPECT_EQ(npc.text, "hi");
    EXPECT_EQ(npc.weaponIndex, 5);
    EXPECT_EQ(npc.coverShots, 6);
    EXPECT_FLOAT_EQ(npc.firingRate, 0.5f);
    EXPECT_EQ(npc.randomPedestrian, 1);
    EXPECT_FLOAT_EQ(npc.engageFactorNear, 0.25f);
    EXPECT_EQ(npc.spawnGroup, 1);
    EXPECT_FLOAT_EQ(npc.engageFactorFar, 0.75f);
    EXPECT_FLOAT_EQ(npc.reloadSpeed, 1.5f);
    EXPECT_FLOAT_EQ(npc.guardZoneRadius, 10);
    EXPECT_FLOAT_EQ(npc.guardDetectionRadius, 11);
    EXPECT_FLOAT_EQ(npc.guardProximityRadius, 12);
    EXPECT_EQ(npc.coverPeekPeriod, 1300);
    EXPECT_EQ(npc.cash, 140);
    EXPECT_EQ(npc.nameId, 15);
    EXPECT_EQ(npc.modelIndex, 16);
    EXPECT_FLOAT_EQ(npc.guardDetectionAngle, 45);
    EXPECT_EQ(npc.animationSet, 2);
    EXPECT_FLOAT_EQ(npc.field28, 2.5f);
    EXPECT_EQ(npc.attackPlayerOnSight, 1);
    EXPECT_EQ(npc.voiceIndex, 8);
    EXPECT_FLOAT_EQ(npc.field31, 3.5f);
    EXPECT_EQ(npc.followerClass, 2);
    EXPECT_EQ(npc.field33, 33);
    EXPECT_EQ(npc.field34, 34);

    // What the reader writes it reads again the same.
    EXPECT_EQ(BytesOf(npc), bytes);

    // Cut records and a list count past the bytes left are not whole, and read no further.
    gametest::LogCapture quiet;
    // Counted back from the end: 4 one-byte flags, 30 four-byte fields, among them both list
    // counts and the text's length, 5 list values and the 2 letters of "hi", 146 bytes in all. A
    // new field in the record or a longer list or text above changes this sum.
    const size_t npcStart = bytes.size() - (4 + 4 * 30 + 4 * 5 + 2); // the fields after the common record
    // The cuts fall inside the last field, just before it, inside health after the first flag, and
    // right at the end of the common record.
    for (size_t keep : {bytes.size() - 1, bytes.size() - 4, npcStart + 2, npcStart}) {
        SCOPED_TRACE(keep);
        NpcData cut;
        EXPECT_FALSE(read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(keep)), cut));
    }
    std::vector<uint8_t> counted = bytes;
    const int32_t huge = 0x7fffffff;
    // The ten bytes skipped are neverRandom, health, fightsBack and faction, so this overwrites
    // the count of burstLengths. At four bytes a value the count comes to more than 32 bits can
    // hold, so a limit check that multiplies in 32 bits could be passed by mistake.
    std::memcpy(&counted[npcStart + 1 + 4 + 1 + 4], &huge, 4);
    NpcData over;
    EXPECT_FALSE(read(counted, over));
    EXPECT_EQ(over.burstLengths.size(), 0u) << "a count past the bytes left holds no values";
}
