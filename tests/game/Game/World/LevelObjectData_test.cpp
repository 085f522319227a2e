// The common spawn record and the path record against tools/level_data.py, cut and damaged
// streams, and the registry of object classes.
#include "LevelObjectKit.h"

#include "Game/World/LevelObjectData.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "Game/World/Path.h"
#include "Game/World/Transformation.h"

#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <algorithm>
#include <cstring>
#include <random>

using namespace leveltest;

namespace {

std::vector<uint8_t> Written(const std::string& command, const std::string& json) {
    kztest::TempDir dir;
    const std::string out = dir.file("out.bin");
    std::string printed;
    EXPECT_TRUE(gametest::RunTool("level_data.py", command + " " + kztest::shellQuote(out) + " -", json, &printed))
        << printed;
    return kztest::readFile(out);
}

template <class R>
bool ReadFrom(std::vector<uint8_t> bytes, R& record) {
    BufferStream buffer(0, int32_t(bytes.size()), bytes.data());
    DataStream stream(&buffer, 0);
    return record.Read(stream);
}

LevelObjectData Full() {
    LevelObjectData r;
    r.kind = 16;
    r.name = "spot_7";
    r.param0 = -3;
    r.blips = {4, -1, 9};
    r.flags = 0x403;
    r.listIndex = 0x101;
    r.param1 = 11;
    r.isVehicle = true;
    r.lodClassName = "small";
    r.mapIcon = 0x1ff;
    r.modelFile = "models/spot.bdae";
    r.sceneName = "spot";
    r.poolCount = 0x205;
    r.param2 = 77;
    r.position[0] = 100;
    r.position[1] = -200;
    r.position[2] = 300;
    r.param3 = 5;
    r.rotation[0] = 2147483647;
    r.rotation[3] = -1;
    r.param4 = 123456;
    return r;
}

const char* kFullJson = R"({"kind": 16, "name": "spot_7", "param0": -3, "blips": [4, -1, 9], "flags": 1027,
  "listIndex": 257, "param1": 11, "isVehicle": true, "lodClassName": "small", "mapIcon": 511,
  "modelFile": "models/spot.bdae", "sceneName": "spot", "poolCount": 517, "param2": 77,
  "position": [100, -200, 300], "param3": 5, "rotation": [2147483647, 0, 0, -1], "param4": 123456})";

void ExpectSame(const LevelObjectData& a, const LevelObjectData& b) {
    EXPECT_EQ(BytesOf(a), BytesOf(b));
}

} // namespace

TEST_F(LevelObjects, RecordsRoundTripWithTheWriterScript) {
    const std::vector<uint8_t> script = Written("record", kFullJson);
    EXPECT_EQ(script, BytesOf(Full())) << "the game writes the bytes the script writes";
    LevelObjectData read;
    EXPECT_TRUE(ReadFrom(script, read));
    ExpectSame(read, Full());

    PathData path;
    static_cast<LevelObjectData&>(path) = Full();
    path.kind = 23;
    path.points = {{0, 0, 0}, {3, 4, 0}, {3, 4, 12}};
    const std::vector<uint8_t> pathBytes = Written(
        "record", R"({"type": "path", "name": "spot_7", "param0": -3, "blips": [4, -1, 9], "flags": 1027,
          "listIndex": 257, "param1": 11, "isVehicle": true, "lodClassName": "small", "mapIcon": 511,
          "modelFile": "models/spot.bdae", "sceneName": "spot", "poolCount": 517, "param2": 77,
          "position": [100, -200, 300], "param3": 5, "rotation": [2147483647, 0, 0, -1], "param4": 123456,
          "points": [[0, 0, 0], [3, 4, 0], [3, 4, 12]]})");
    EXPECT_EQ(pathBytes, BytesOf(path));
    PathData back;
    EXPECT_TRUE(ReadFrom(pathBytes, back));
    EXPECT_EQ(back.points, path.points);

    // No blips: the flags follow the count.
    std::vector<uint8_t> bare = Written("record", R"({"name": "a", "flags": 7, "listIndex": 3})");
    ASSERT_GE(bare.size(), 21u);
    EXPECT_EQ(bare[13], 0) << "count 0";
    EXPECT_EQ(bare[17], 7) << "flags next";
    LevelObjectData small;
    EXPECT_TRUE(ReadFrom(bare, small));
    EXPECT_EQ(small.flags, 7);
    EXPECT_EQ(small.listIndex, 3);
    EXPECT_TRUE(small.blips.empty());
}

TEST_F(LevelObjects, CutAndDamagedRecordsReadAsDefaultsWithoutOverrunning) {
    const std::vector<uint8_t> whole = BytesOf(Full());
    // Cut at every byte: what came is kept, the rest reads as zeros, and the read says so.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        LevelObjectData r;
        EXPECT_FALSE(ReadFrom(std::vector<uint8_t>(whole.begin(), whole.begin() + cut), r)) << cut;
        if (cut < whole.size() - 4) {
            EXPECT_EQ(r.param4, 0) << cut;
        }
    }

    // Blip counts that the bytes cannot hold: no blips, a failed read, one line; the fields after
    // the count are read where the count left the stream.
    struct Case {
        const char* json;
        const char* what;
    };
    const Case cases[] = {
        {R"({"name": "n", "blipCount": -1, "flags": 5})", "negative"},
        {R"({"name": "n", "blipCount": 2147483647, "flags": 5})", "huge"},
        {R"({"name": "n", "blipCount": 19, "flags": 5})", "one past what is left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gametest::LogCapture log;
        LevelObjectData r;
        EXPECT_FALSE(ReadFrom(Written("record", c.json), r));
        EXPECT_TRUE(r.blips.empty());
        EXPECT_EQ(r.flags, 5);
        EXPECT_EQ(log.count("LevelObjectData blips: count"), 1u) << log.text();
    }
    // A count the bytes can hold is taken, even when the record then runs short.
    LevelObjectData r;
    EXPECT_FALSE(ReadFrom(Written("record", R"({"name": "n", "blipCount": 18})"), r));
    EXPECT_EQ(r.blips.size(), 18u);

    PathData p;
    EXPECT_FALSE(ReadFrom(Written("record", R"({"type": "path", "count": -6, "values": []})"), p));
    EXPECT_TRUE(p.points.empty());
    EXPECT_TRUE(ReadFrom(Written("record", R"({"type": "path", "values": [1, 2, 3, 4, 5]})"), p));
    EXPECT_EQ(p.points, (std::vector<quarra::vector3d>{{1, 2, 3}})) << "a part point is not a point";

    // Bounded mutation: flipped bytes in the record and a path behind it never read outside.
    PathData path;
    static_cast<LevelObjectData&>(path) = Full();
    path.points.assign(20, quarra::vector3d(1, 2, 3));
    const std::vector<uint8_t> source = BytesOf(path);
    std::mt19937 random(1979);
    gametest::LogCapture quiet;
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> bytes = source;
        const int flips = 1 + int(random() % 4);
        for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] = uint8_t(random());
        bytes.resize(bytes.size() - random() % 8);
        PathData mutated;
        ReadFrom(bytes, mutated);
        EXPECT_LE(mutated.points.size(), bytes.size() / 12);
    }
}

namespace {

bool SameRecord(const LevelObjectData& a, const LevelObjectData& b) {
    return a.kind == b.kind && a.name == b.name && a.param0 == b.param0 && a.blips == b.blips && a.flags == b.flags &&
           a.listIndex == b.listIndex && a.param1 == b.param1 && a.isVehicle == b.isVehicle &&
           a.lodClassName == b.lodClassName && a.mapIcon == b.mapIcon && a.modelFile == b.modelFile &&
           a.sceneName == b.sceneName && a.poolCount == b.poolCount && a.param2 == b.param2 &&
           std::equal(a.position, a.position + 3, b.position) && a.param3 == b.param3 &&
           std::equal(a.rotation, a.rotation + 4, b.rotation) && a.param4 == b.param4;
}

} // namespace

// Records in memory are read in place; any other stream field by field. Both read the same
// values, the same answer and the same end position from whole, cut and damaged records.
TEST_F(LevelObjects, RecordsReadInPlaceAndFieldByFieldAlike) {
    LevelObjectData r = Common("place_7", 16, 3, "models/house.bdae");
    r.blips = {4, -1, 9};
    r.lodClassName = "large";
    r.sceneName = "house_scene";
    r.position[1] = -77;
    const std::vector<uint8_t> whole = BytesOf(r);
    std::vector<std::vector<uint8_t>> inputs;
    for (size_t cut = 0; cut <= whole.size(); ++cut) inputs.emplace_back(whole.begin(), whole.begin() + long(cut));
    std::mt19937 random(79);
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> m = whole;
        for (int k = 0; k < 3; ++k) m[random() % m.size()] = random() % 2 ? 0xFF : uint8_t(random());
        m.push_back(uint8_t(random()));
        inputs.push_back(std::move(m));
    }
    gametest::LogCapture quiet;
    for (const std::vector<uint8_t>& input : inputs) {
        LevelObjectData inPlace, byField;
        BufferStream buffer(0, int32_t(input.size()), const_cast<uint8_t*>(input.data()));
        DataStream a(&buffer, 0);
        ByteStream bytes(input);
        DataStream b(&bytes, 0);
        const bool wholeInPlace = inPlace.Read(a);
        const bool wholeByField = byField.Read(b);
        ASSERT_EQ(wholeInPlace, wholeByField) << input.size();
        ASSERT_TRUE(SameRecord(inPlace, byField)) << input.size();
        ASSERT_EQ(a.Tell(), b.Tell()) << input.size();
    }
}

// A record read over an earlier one: the list takes the new count, a string of length 0 keeps
// the earlier text and a negative length empties it, in place and field by field alike.
TEST_F(LevelObjects, RecordReadAgainShrinksItsListAndKeepsTextsOfLengthZero) {
    LevelObjectData first = Full();
    first.blips = {1, 2, 3, 4, 5};
    LevelObjectData second = Common("", 16, 9);
    second.blips = {6, 7};
    second.sceneName = "other";
    std::vector<uint8_t> secondBytes = BytesOf(second);
    // The same record with the model name's length -1: written with a one-byte marker text
    // whose length is then patched and whose byte is dropped.
    LevelObjectData marked = second;
    marked.modelFile = "@";
    const std::vector<uint8_t> markedBytes = BytesOf(marked);
    std::vector<uint8_t> negative = markedBytes;
    const auto at = std::find(negative.begin(), negative.end(), uint8_t('@'));
    ASSERT_NE(at, negative.end());
    const int32_t minusOne = -1;
    std::memcpy(&*(at - 4), &minusOne, 4);
    negative.erase(at);

    for (bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "in place" : "field by field");
        for (const std::vector<uint8_t>* bytes : {&secondBytes, &negative}) {
            LevelObjectData r = first;
            BufferStream buffer(0, int32_t(bytes->size()), const_cast<uint8_t*>(bytes->data()));
            ByteStream byField(*bytes);
            DataStream stream(inPlace ? static_cast<Stream*>(&buffer) : &byField, 0);
            const bool whole = r.Read(stream);
            EXPECT_EQ(whole, bytes == &secondBytes);
            EXPECT_EQ(stream.Tell(), int32_t(bytes->size()));
            EXPECT_EQ(r.blips, (std::vector<int32_t>{6, 7}));
            EXPECT_EQ(r.name, "spot_7") << "length 0 keeps the earlier name";
            EXPECT_EQ(r.lodClassName, "small");
            EXPECT_EQ(r.sceneName, "other");
            EXPECT_EQ(r.modelFile, bytes == &negative ? "" : "models/spot.bdae");
            EXPECT_EQ(r.flags, 9);
            EXPECT_EQ(r.param4, 0);
        }
    }
}

TEST_F(LevelObjects, RegistryOrderAndFullTable) {
    // Every class once; a file's classes in their declaration order.
    ObjectTypeRegistry& program = GetObjectTypes();
    std::vector<std::string> names;
    for (int32_t i = 0; i < program.Count(); ++i) names.push_back(program.At(i)->name);
    for (const char* n : {"LevelObject", "Transformation", "RandomEncounterMarker", "Path"})
        EXPECT_EQ(std::count(names.begin(), names.end(), n), 1) << n;
    const auto at = std::find(names.begin(), names.end(), "Transformation");
    ASSERT_NE(at + 1, names.end());
    EXPECT_EQ(*(at + 1), "RandomEncounterMarker");
    const ObjectTypeEntry* marker = program.At(int32_t(at + 1 - names.begin()));
    EXPECT_EQ(marker->typeId, 29);

    // The type records' parents.
    EXPECT_TRUE(IsOfType(&RandomEncounterMarker::kTypeRecord, &LevelObject::kTypeRecord));
    EXPECT_TRUE(IsOfType(&Path::kTypeRecord, &Transformation::kTypeRecord));
    EXPECT_FALSE(IsOfType(&Path::kTypeRecord, &RandomEncounterMarker::kTypeRecord));
    EXPECT_FALSE(IsOfType(&LevelObject::kTypeRecord, &Transformation::kTypeRecord));
    EXPECT_EQ(ILevelObject::kTypeRecord.parent, nullptr);
    EXPECT_EQ(Path::kTypeRecord.magic, 0x72747469u);

    // The factories: a default marker, and a path read, loaded and warmed up from a stream.
    LevelObject* made = marker->create(1);
    EXPECT_EQ(made->GetTypeRecord(), &RandomEncounterMarker::kTypeRecord);
    manager->AddToList(made, 2);
    PathData record;
    record.name = "route";
    record.rotation[0] = 2147483647;
    record.points = {{0, 0, 0}, {0, 10, 0}};
    std::vector<uint8_t> bytes = BytesOf(record);
    BufferStream buffer(0, int32_t(bytes.size()), bytes.data());
    DataStream stream(&buffer, 0);
    const ObjectTypeEntry* path = program.At(int32_t(std::find(names.begin(), names.end(), "Path") - names.begin()));
    auto* route = static_cast<Path*>(path->createFromStream(stream, 1));
    manager->AddToList(route, 2);
    EXPECT_EQ(route->name, "route");
    EXPECT_EQ(route->distances, (std::vector<float>{0, 10}));

    // A table of its own: the 51st registration is refused with a line.
    ObjectTypeRegistry own;
    for (int32_t i = 0; i < 50; ++i) ASSERT_NE(own.Register(i, "Class", nullptr, nullptr), nullptr);
    gametest::LogCapture log;
    EXPECT_EQ(own.Register(50, "OneTooMany", nullptr, nullptr), nullptr);
    EXPECT_EQ(own.Count(), 50);
    EXPECT_TRUE(log.contains("OneTooMany is not registered")) << log.text();
}
