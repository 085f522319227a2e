// Segment extension records read from blocks that tools/stream_files.py writes, their hand-over
// to the world's extension queues, bodies, destruction, element handles and the text search.
#include "Batching/ReadWriteStream.h"
#include "Batching/SElementRef.h"
#include "Batching/SegmentExt.h"
#include "Game/Varkon/DayTime.h"
#include "Game/World/World.h"
#include "Game/World/PhysicMgr.h"

#include "physics/World.h"

#include "quarra/scene/CMeshBuffer.h"

#include "RecordingLogger.h"
#include "TestSupport.h"

#include "../../Quarra/scene/StreamingTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Extension blocks written by the generator: one line of hex per JSON block of the list.
std::vector<std::vector<uint8_t>> blocks(const std::vector<std::string>& json) {
    kztest::TempDir dir;
    std::string list = "[";
    for (size_t i = 0; i < json.size(); ++i) list += (i ? ", " : "") + json[i];
    list += "]";
    kztest::writeFile(dir.file("blocks.json"), list);
    // The script is given two arguments: the tools directory, put first on Python's import path so
    // that stream_files is taken from there, and the JSON list. It prints one line per block in
    // list order, which is why callers index the result by the position of their JSON text.
    const std::string script = "import json, sys; sys.path.insert(0, sys.argv[1]); import stream_files\n"
                               "for b in json.load(open(sys.argv[2])): print(stream_files.ext_block(b).hex())\n";
    kztest::writeFile(dir.file("blocks.py"), script);
    const std::string out = kztest::runOutput(std::string(kztest::python3()) + " " +
                                              kztest::shellQuote(dir.file("blocks.py")) + " " +
                                              kztest::shellQuote(streamtest::sourceDir() + "/tools") + " " +
                                              kztest::shellQuote(dir.file("blocks.json")));
    std::vector<std::vector<uint8_t>> result;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<uint8_t> bytes;
        // Two hex digits make one byte, so "1f" becomes 31. The bound i + 1 < size leaves out a
        // lone last character instead of reading past it, and an empty line gives an empty block.
        for (size_t i = 0; i + 1 < line.size(); i += 2) bytes.push_back(uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
        result.push_back(bytes);
    }
    return result;
}

// Every test starts with empty queues and counters and a physics world of its own.
class SegmentExtTest : public testing::Test {
protected:
    void SetUp() override {
        // The queues belong to the World singleton and the counters are static, so both outlive a
        // test. Leftovers are handed over before SetWorld below, so they are dealt with while the
        // earlier physics world is still the current one.
        World::GetInstance()->HandOverSegmentExts();
        SegmentExt::gNum = 0;
        SegmentExt::gNumGroup = 0;
        SegmentExt::gNumGroupLod = 0;
        // The world an earlier test left comes back afterwards: dropped, it would be lost to
        // whoever destroys it (a leak at exit).
        previousWorld = PhysicMgr::GetWorld();
        PhysicMgr::SetWorld(&world);
    }
    // The order matters: the queues are emptied while this test's physics world is still the
    // current one, and only then is the earlier world put back. The member world is destroyed
    // after this method returns, so nothing queued here is left for a later test to meet once that
    // world is gone.
    void TearDown() override {
        World::GetInstance()->HandOverSegmentExts();
        PhysicMgr::SetWorld(previousWorld);
    }
    // Reads one block as the extension of a segment. The slot starts as the non-null address 1,
    // which is never dereferenced here, so a null result shows that the reader itself wrote null
    // and did not merely leave the slot alone. The default id 77 is the one the log test looks for
    // in its message.
    SegmentExt* read(const std::vector<uint8_t>& bytes, int32_t segmentId = 77) {
        SegmentExt* slot = reinterpret_cast<SegmentExt*>(uintptr_t(1));
        readSegmentExt(slot, segmentId, nullptr, bytes.data(), uint32_t(bytes.size()));
        return slot;
    }

    ph::phWorld world{ph::Vec2(0.0f, 0.0f), true};
    ph::phWorld* previousWorld = nullptr;
};

// The full record that several tests share. Its numbers mostly differ from field to field, so that
// swapped fields show up. The polygon's rows hold x, y, upper height and lower height; an entry
// holds four values and a flag. The third fixture has a shape kind the reader does not know, and
// id 12 gives way to the segment id when the block is read for a segment.
const char* kBody = R"({"kind": 3, "flags": 0, "id": 12, "body": {"angle": 0.5, "x": 2, "y": 3, "user": [7, 8, 9],
    "fixtures": [{"shape": "circle", "radius": 1.5, "center": [0.25, -0.5], "bottom": 0.1, "top": 1.9,
                  "density": 2, "restitution": 0.3, "category": 4, "mask": 65280},
                 {"shape": "polygon", "vertices": [[0, 0, 3, 0], [4, 0, 5, 1], [4, 2, 6, 2]],
                  "density": 1, "restitution": 0, "category": 1, "mask": 1},
                 {"shape": 9, "density": 0.5, "restitution": 0.75, "category": 2, "mask": 3}]},
    "entries": [[1, 2, 3, 4, 1], [5, 6, 7, 8, 0]]})";

} // namespace

TEST_F(SegmentExtTest, AbsentAndKindlessExtensions) {
    // Two different ways to have nothing are told apart from a record of kind -1: a block that
    // says it is absent and a block of no bytes both give null and count nothing, while kind -1
    // gives a real record that is counted but not queued for the world.
    const auto b = blocks({R"({"absent": true})", R"({"kind": -1, "flags": 5, "id": 3})"});
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(read(b[0]), nullptr);
    EXPECT_EQ(read({}), nullptr) << "no extension data";
    EXPECT_EQ(SegmentExt::gNum, 0);
    SegmentExt* ext = read(b[1], 40);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->kind, -1);
    EXPECT_EQ(ext->flags, 5);
    EXPECT_EQ(ext->id, 40) << "a segment's extension takes the segment id";
    EXPECT_EQ(ext->groupId, -1);
    EXPECT_EQ(ext->tag, SegmentExt::kAliveTag);
    EXPECT_EQ(SegmentExt::gNum, 1);
    EXPECT_EQ(World::GetInstance()->GetQueuedAddCount(), 0u) << "kind -1 is not registered";
    // The release takes the pointer by reference and nulls it. The counter drops at once, and a
    // removal is queued even though this record was never queued for adding.
    releaseSegmentExt(ext);
    EXPECT_EQ(ext, nullptr);
    EXPECT_EQ(SegmentExt::gNum, 0);
    EXPECT_EQ(World::GetInstance()->GetQueuedRemoveCount(), 1u);
}

TEST_F(SegmentExtTest, BodiesFixturesAndEntriesAsWritten) {
    const auto b = blocks({kBody});
    SegmentExt* ext = read(b[0]);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(World::GetInstance()->GetQueuedAddCount(), 1u);
    ASSERT_EQ(ext->entries.size(), 2u);
    EXPECT_EQ(ext->entries[0].values[3], 4);
    EXPECT_EQ(ext->entries[0].flag, 1);
    EXPECT_EQ(ext->entries[1].values[0], 5);
    EXPECT_EQ(ext->entries[1].flag, 0);
    ASSERT_TRUE(ext->bodyDef);
    const SBodyRecord& body = *ext->bodyDef;
    EXPECT_FLOAT_EQ(body.def.angle, 0.5f);
    EXPECT_FLOAT_EQ(body.def.position.x, 2.f);
    EXPECT_FLOAT_EQ(body.def.position.y, 3.f);
    // The JSON names neither the body type nor the sleep, awake and active switches nor the
    // inertia scale, so these checks fix the values a body has when its source leaves them out.
    EXPECT_EQ(body.def.type, ph::kStaticBody);
    EXPECT_TRUE(body.def.allowSleep && body.def.awake && body.def.active);
    EXPECT_FLOAT_EQ(body.inertiaScale, 1.f);
    ASSERT_TRUE(body.userData);
    EXPECT_EQ(body.userData->words[2], 9u);
    EXPECT_EQ(body.userData->segment, ext) << "user data points back";
    // The definition holds a plain pointer to the user data that the record owns, so the
    // definition can be used only as long as the record keeps that object.
    EXPECT_EQ(body.def.userData, body.userData.get());
    ASSERT_EQ(body.fixtures.size(), 3u);

    // dynamic_cast gives null for another shape type, so the assertion checks the type before any
    // circle field is read.
    const auto* circle = dynamic_cast<const ph::phCircleShape*>(body.fixtures[0]->shape.get());
    ASSERT_NE(circle, nullptr);
    EXPECT_FLOAT_EQ(circle->radius, 1.5f);
    EXPECT_FLOAT_EQ(circle->p.y, -0.5f);
    EXPECT_FLOAT_EQ(circle->top, 1.9f);
    EXPECT_FLOAT_EQ(body.fixtures[0]->def.density, 2.f);
    // The mask 65280 in the JSON is 0xFF00, which uses the top bit of a 16-bit field and would
    // come out negative if it were read as signed. The friction checked next is not in the JSON;
    // 0.2 is what a fixture has without one.
    EXPECT_EQ(body.fixtures[0]->def.filter.maskBits, 0xFF00);
    EXPECT_FLOAT_EQ(body.fixtures[0]->def.friction, 0.2f);

    const auto* polygon = dynamic_cast<const ph::phPolygonShape*>(body.fixtures[1]->shape.get());
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(polygon->vertexCount, 3);
    EXPECT_FLOAT_EQ(polygon->radius, 0.01f);
    // Vertex 1 is the row [4, 0, 5, 1] and vertex 2 is [4, 2, 6, 2]. The third number is the upper
    // height, 6 for vertex 2, and the fourth is the lower height, 1 for vertex 1. The polygon's
    // radius, like the friction, does not come from the JSON.
    EXPECT_FLOAT_EQ(polygon->vertices[1].x, 4.f);
    EXPECT_FLOAT_EQ(polygon->UpperHeight(2), 6.f);
    EXPECT_FLOAT_EQ(polygon->LowerHeight(1), 1.f);
    EXPECT_EQ(body.fixtures[1]->def.filter.categoryBits, 1);

    // The fixture stays in the list without a shape, and its density, restitution and filter are
    // still read. The entries after it come out right as well, so an unknown kind does not put the
    // reader out of step.
    EXPECT_EQ(body.fixtures[2]->shape, nullptr) << "an unknown shape kind reads no shape";
    EXPECT_EQ(body.fixtures[2]->def.shape, nullptr);
    EXPECT_FLOAT_EQ(body.fixtures[2]->def.density, 0.5f);
    EXPECT_FLOAT_EQ(body.fixtures[2]->def.restitution, 0.75f);
    EXPECT_EQ(body.fixtures[2]->def.filter.categoryBits, 2);
    EXPECT_EQ(body.fixtures[2]->def.filter.maskBits, 3);
    SegmentExt* slot = ext;
    releaseSegmentExt(slot);
}

// Blocks of n-vertex polygons followed by a marker fixture: the reader stays in step only when
// each polygon took 16 n bytes.
TEST_F(SegmentExtTest, PolygonsReadSixteenBytesPerVertex) {
    std::vector<std::string> json;
    const char* const shapes[] = {"[0, 0, 1, 0], [1, 0, 2, 0]", "[0, 0, 1, 0], [1, 0, 1, 0], [0, 1, 1, 0]",
                                  "[0, 0, 1, 0], [1, 0, 1, 0], [1, 1, 1, 0], [0, 1, 1, 0]"};
    for (const char* vertices : shapes) {
        // The second fixture is the marker: density 0.25 and category 9 come out right only if
        // reading resumed exactly after the polygon. A reader that took room for four vertices
        // each time would, for two, swallow 32 bytes of what follows.
        json.push_back(std::string(R"({"kind": 1, "body": {"fixtures": [{"shape": "polygon", "vertices": [)") + vertices +
                       R"(]}, {"shape": 0, "density": 0.25, "category": 9}]}, "entries": [[1, 1, 1, 1, 1]]})");
    }
    const auto b = blocks(json);
    for (int n = 2; n <= 4; ++n) {
        // The shapes are listed by rising vertex count, so n = 2 is block 0 and n = 4 is block 2.
        const std::vector<uint8_t>& bytes = b[size_t(n - 2)];
        ReadWriteStream in(nullptr, bytes.data(), uint32_t(bytes.size()));
        SegmentExt* ext = nullptr;
        readObjectExt(ext, nullptr, in, 5);
        ASSERT_NE(ext, nullptr) << n;
        // The stream must have used up the block to its last byte, neither stopping short nor
        // running on. An object's extension is followed by others in the same stream, so a wrong
        // length here would spoil the next record.
        EXPECT_EQ(in.BytesRead, bytes.size());
        ASSERT_EQ(ext->bodyDef->fixtures.size(), 2u);
        EXPECT_FLOAT_EQ(ext->bodyDef->fixtures[1]->def.density, 0.25f) << n;
        EXPECT_EQ(ext->bodyDef->fixtures[1]->def.filter.categoryBits, 9) << n;
        EXPECT_EQ(ext->entries.size(), 1u);
        EXPECT_EQ(ext->groupId, 5);
        releaseObjectExt(ext);
    }
}

TEST_F(SegmentExtTest, BrokenBlocksDropTheExtensionWithALogLine) {
    kztest::ScopedLogger log;
    const auto b = blocks({kBody, R"({"kind": 2, "body": {"fixtures": [{"shape": "polygon", "vertices":
                               [[0, 0, 1, 0], [1, 0, 1, 0], [1, 1, 1, 0], [0, 1, 1, 0], [0, 0.5, 1, 0]]}]}})",
                           R"({"kind": 2, "body": {"fixtures": [{"shape": "polygon", "vertices": [[0, 0, 1, 0]]}]}})"});
    const std::vector<uint8_t>& whole = b[0];
    // Every cut of the full block.
    for (size_t cut = 1; cut < whole.size(); ++cut) {
        // Cuts start at one byte because a block of none means no extension and is not an error.
        // They end one short of the full size, since the whole block reads well.
        std::vector<uint8_t> part(whole.begin(), whole.begin() + ptrdiff_t(cut));
        EXPECT_EQ(read(part), nullptr) << cut;
    }
    // Each cut must log exactly one line: a block of 50 bytes would give 49 cuts and 49 lines. A
    // cut that failed silently, or one that reported twice, would upset the total.
    EXPECT_EQ(log->lines().size(), whole.size() - 1);
    EXPECT_NE(log->lines()[0].text.find("segment 77"), std::string::npos) << log->lines()[0].text;
    log->clear();
    // The reader accepts two to four vertices, as the test above shows, so five and one are the
    // nearest counts outside that range on either side.
    EXPECT_EQ(read(b[1]), nullptr) << "five vertices";
    EXPECT_EQ(read(b[2]), nullptr) << "one vertex";
    // Counts larger than the bytes that follow: fixtures (at the byte after the user words) and
    // entries.
    std::vector<uint8_t> manyFixtures = whole;
    // The terms are the sizes of what is written before the fixture count, in order, and add up to
    // 35. A change to the block layout ahead of the fixtures has to be followed here, or the bytes
    // below would overwrite some other field.
    const size_t fixtureCount = 1 + 2 + 2 + 4 + 1 + 12 + 1 + 12;
    // Read as a little-endian 32-bit number, these bytes are 268,435,455. That is positive even as
    // a signed number, so the count has to be turned down for its size against the bytes left and
    // not for its sign.
    std::memcpy(manyFixtures.data() + fixtureCount, "\xff\xff\xff\x0f", 4);
    EXPECT_EQ(read(manyFixtures), nullptr);
    std::vector<uint8_t> manyEntries = whole;
    // Two entries of nine bytes end the block, so this index is the byte just before them, the
    // last one of their count. Setting it to 3 asks for at least three entries, 27 bytes, where
    // only 18 remain.
    manyEntries[manyEntries.size() - 2 * 9 - 1] = 3;
    EXPECT_EQ(read(manyEntries), nullptr);
    // One line for each of the four bad blocks since the log was cleared. The counter and the add
    // queue are back at zero too, so a record dropped halfway leaves no trace, although kind 3 is
    // queued when it is read whole.
    EXPECT_EQ(log->lines().size(), 4u);
    EXPECT_EQ(SegmentExt::gNum, 0);
    EXPECT_EQ(World::GetInstance()->GetQueuedAddCount(), 0u);
}

TEST_F(SegmentExtTest, StreamSourcesNameTheirFileAndLevelsFollowTheirObject) {
    const auto b = blocks({R"({"kind": 4, "id": 31})", R"({"kind": -1, "id": 32})", R"({"kind": -1, "id": 33})"});
    std::vector<uint8_t> all;
    // The blocks are joined into one file, so each read has to begin where the one before it
    // ended.
    for (const auto& block : b) all.insert(all.end(), block.begin(), block.end());
    quarra::RefPtr<quarra::IReadFile> file = streamtest::World::open("lod_data.bin", all);
    ReadWriteStream in(nullptr, file.get());
    SegmentExt *object = nullptr, *level = nullptr, *empty = nullptr;
    readObjectExt(object, nullptr, in, 6);
    // The group number 6 is passed only when the object is read, yet both levels report it below.
    // The object therefore has to be read before its levels. The last argument here is the first
    // segment's id, or -1 when the level has none.
    readLevelExt(level, nullptr, in, 900);
    readLevelExt(empty, nullptr, in, -1);
    ASSERT_TRUE(object && level && empty);
    EXPECT_EQ(object->id, 31) << "an object keeps the id read";
    EXPECT_EQ(level->id, 900) << "a level takes its first segment's id";
    EXPECT_EQ(empty->id, 33) << "a level without segments keeps the id read";
    EXPECT_EQ(level->groupId, 6);
    EXPECT_EQ(empty->groupId, 6);
    EXPECT_EQ(SegmentExt::gNumGroup, 1);
    EXPECT_EQ(SegmentExt::gNumGroupLod, 2);
    // Only the object, of kind 4, is queued; both levels have kind -1.
    EXPECT_EQ(World::GetInstance()->GetQueuedAddCount(), 1u);
    // Objects and levels are counted apart, so each record has to go through the release that
    // matches its read for both counters to return to zero.
    releaseObjectExt(object);
    releaseLevelExt(level);
    releaseLevelExt(empty);
    EXPECT_EQ(SegmentExt::gNumGroup, 0);
    EXPECT_EQ(SegmentExt::gNumGroupLod, 0);

    kztest::ScopedLogger log;
    // The first block without its last byte. The log line must name the file, since a record read
    // from a stream has no segment id to be found by.
    quarra::RefPtr<quarra::IReadFile> cut =
        streamtest::World::open("lod_data.bin", std::vector<uint8_t>(b[0].begin(), b[0].end() - 1));
    ReadWriteStream cutIn(nullptr, cut.get());
    SegmentExt* none = nullptr;
    readObjectExt(none, nullptr, cutIn, 2);
    EXPECT_EQ(none, nullptr);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_NE(log->lines()[0].text.find("lod_data.bin"), std::string::npos) << log->lines()[0].text;
}

TEST_F(SegmentExtTest, ReleaseQueuesWithoutFreeingAndTheWorldDestroys) {
    const auto b = blocks({kBody});
    SegmentExt* ext = read(b[0]);
    // The release nulls ext, so a second pointer is needed to look at the record afterwards.
    SegmentExt* kept = ext;
    releaseSegmentExt(ext);
    EXPECT_EQ(kept->tag, SegmentExt::kAliveTag) << "still alive until the world destroys it";
    EXPECT_EQ(World::GetInstance()->GetQueuedAddCount(), 0u) << "removal wins over a pending add";
    EXPECT_EQ(World::GetInstance()->GetQueuedRemoveCount(), 1u);
    // Adding a record that already waits for removal has no effect; otherwise the world could make
    // a body for a record it is about to destroy.
    World::GetInstance()->AddSegmentExt(kept);
    EXPECT_EQ(World::GetInstance()->GetQueuedAddCount(), 0u) << "no body for what is queued for removal";
    // The record is destroyed in this hand-over, so kept must not be read after it.
    World::GetInstance()->HandOverSegmentExts();
    EXPECT_EQ(world.GetBodyCount(), 0);
}

TEST_F(SegmentExtTest, BodiesAreCreatedAndDestroyedOnlyWithTheirFlag) {
    const auto b = blocks({kBody, R"({"kind": 3, "flags": 128, "body": {"user": [1, 2, 3], "fixtures": []}})"});
    SegmentExt* ext = read(b[0]);
    ASSERT_NE(ext, nullptr);
    // The call makes the body from the definition in the current physics world and sets bit 7 of
    // the flags, which later tells destroy() that there is a body to take down.
    ext->createBody();
    EXPECT_TRUE(ext->flags & SegmentExt::kFlagBody);
    ASSERT_EQ(world.GetBodyCount(), 1);
    ph::phBody* body = world.GetBodyList();
    EXPECT_EQ(ext->body, body);
    EXPECT_EQ(body->userData, ext->bodyDef->userData.get());
    EXPECT_FLOAT_EQ(body->GetPosition().x, 2.f);
    EXPECT_FLOAT_EQ(body->GetAngle(), 0.5f);
    // Fixtures go to the head of the body's list: the polygon, then the circle; the shapeless
    // one has nothing to collide with and is left out.
    ASSERT_EQ(body->fixtureCount, 2);
    // The definition lists the circle first and the polygon second. Each new fixture goes to the
    // front, so the walk meets them in reverse.
    const ph::phFixture* polygon = body->GetFixtureList();
    const ph::phFixture* circle = polygon->GetNext();
    EXPECT_EQ(polygon->GetType(), ph::Shape::kPolygon);
    EXPECT_EQ(polygon->filter.maskBits, 1);
    EXPECT_EQ(circle->GetType(), ph::Shape::kCircle);
    EXPECT_EQ(circle->filter.categoryBits, 4);
    EXPECT_FLOAT_EQ(circle->restitution, 0.3f);
    EXPECT_FLOAT_EQ(static_cast<const ph::phCircleShape*>(circle->GetShape())->radius, 1.5f);
    EXPECT_TRUE(ext->bodyDef->fixtures.empty()) << "the fixture records went to the body";
    // A second call must do nothing: the fixture records have already moved to the first body, so
    // another one would come out without shapes.
    ext->createBody();
    EXPECT_EQ(world.GetBodyCount(), 1) << "one body per record";
    ext->destroy();
    EXPECT_EQ(ext->tag, SegmentExt::kDestroyedTag);
    EXPECT_EQ(world.GetBodyCount(), 0);
    EXPECT_EQ(ext->body, nullptr);
    EXPECT_FALSE(ext->flags & SegmentExt::kFlagBody);
    EXPECT_FALSE(ext->bodyDef);
    EXPECT_TRUE(ext->entries.empty());
    // A destroyed record is not queued for removal again: whoever destroyed it frees it.
    SegmentExt* destroyed = ext;
    // This release only nulls the pointer and queues nothing, so the world will not free the
    // record. The copy taken above is what lets the test delete it.
    releaseSegmentExt(ext);
    EXPECT_EQ(World::GetInstance()->GetQueuedRemoveCount(), 0u);
    delete destroyed;

    // Bit 7 read from the data: no user data link. Destruction goes by the bit: a body pointer
    // without it is left to whoever made the body.
    SegmentExt* flagged = read(b[1]);
    // The flags value 128 is bit 7, so this record claims a body from the start, before
    // createBody() has run.
    ASSERT_NE(flagged, nullptr);
    EXPECT_EQ(flagged->bodyDef->userData->segment, nullptr);
    // Clearing the flags and then setting a body made directly in the world gives the case to
    // check: a body pointer without the bit. The body must survive destroy(), and the test removes
    // it itself.
    flagged->flags = 0;
    ph::BodyDef def;
    ph::phBody* other = world.CreateBody(&def);
    flagged->body = other;
    flagged->destroy();
    EXPECT_EQ(world.GetBodyCount(), 1) << "a body pointer without bit 7 is not destroyed";
    world.DestroyBody(other);
    destroyed = flagged;
    releaseSegmentExt(flagged);
    delete destroyed;
}

TEST_F(SegmentExtTest, KindFivePreparationClearsBitFourAndMakesTheDayTime) {
    const auto b = blocks({R"({"kind": 5, "flags": 48})", R"({"kind": 4, "flags": 48})"});
    SegmentExt* five = read(b[0]);
    SegmentExt* four = read(b[1]);
    four->prepareKind5();
    // 48 is 32 + 16, and bit 4 is the 16. Kind 5 loses it and is left with 32, while kind 4 with
    // the same flags keeps 48.
    EXPECT_EQ(four->flags, 48);
    five->prepareKind5();
    EXPECT_EQ(five->flags, 32);
    EXPECT_TRUE(DayTime::Exists());
    releaseSegmentExt(five);
    releaseSegmentExt(four);
}

TEST(FindNoCase, FindsPartsWithoutCase) {
    // Some rows hold traps. In "aAb" the match for "ab" fails at its second letter and must be
    // tried again from index 1. "marke" ends before the part does. An empty part is found at 0,
    // even in empty text.
    struct Case {
        const char* text;
        const char* part;
        int at;  // -1: absent
    } cases[] = {
        {"MARKER_7", "marker_", 0}, {"xgo_home", "GO_", 1}, {"marke", "marker_", -1}, {"abc", "", 0},
        {"", "", 0},                {"", "a", -1},          {"aAb", "ab", 1},         {"go_go_", "O_G", 1},
    };
    for (const Case& c : cases) {
        const char* found = findNoCase(c.text, c.part);
        // Both sides are plain char pointers, so the comparison is of addresses: the result must
        // point into the text that was passed in, at the expected offset.
        if (c.at < 0)
            EXPECT_EQ(found, nullptr) << c.text << " / " << c.part;
        else
            EXPECT_EQ(found, c.text + c.at) << c.text << " / " << c.part;
    }
    EXPECT_EQ(findNoCase(nullptr, "a"), nullptr);
}

namespace {

// A batch mesh that answers for the segments it was given.
class RecordingBatchMesh : public quarra::IStreamedBatchMesh {
public:
    // The info map alone decides which segments exist; the two getters below follow it, and every
    // known id shares one buffer.
    bool hasSegment(uint32_t id) const override { return info.count(id) != 0; }
    bool getSegmentInfo(uint32_t id, quarra::SStreamedSegmentInfo& out) const override {
        auto it = info.find(id);
        if (it == info.end()) return false;
        out = it->second;
        return true;
    }
    quarra::RefPtr<quarra::CMeshBuffer> getSegmentMeshBuffer(uint32_t id) const override {
        return hasSegment(id) ? buffer : nullptr;
    }
    // Each call is noted in order, even for an id the map does not know, so a call that should not
    // have been forwarded shows up in the list.
    void setSegmentVisible(uint32_t id, bool visible) override { visibility.push_back({id, visible}); }
    // The rest of the mesh is not asked for.
    quarra::RefPtr<quarra::IMesh> clone() override { return nullptr; }
    uint32_t getMeshBufferCount() const override { return 0; }
    quarra::RefPtr<quarra::CMeshBuffer> getMeshBuffer(uint32_t) const override { return nullptr; }
    quarra::RefPtr<quarra::CMaterial> getMaterial(uint32_t) const override { return nullptr; }
    quarra::RefPtr<quarra::CMaterialVertexAttributeMap> getMaterialVertexAttributeMap(uint32_t) const override {
        return nullptr;
    }
    void setMaterial(uint32_t, quarra::CMaterial*, quarra::CMaterialVertexAttributeMap*) override {}
    const quarra::box3d& getBoundingBox() const override { return box; }
    void setBoundingBox(const quarra::box3d&) override {}
    uint32_t getMeshType() const override { return 0; }
    uint32_t getBatchSegmentCount(uint32_t) const override { return 0; }
    bool getSegmentIndexRange(uint32_t, uint32_t&, uint32_t&) const override { return false; }
    bool getSegmentReservedIndexRange(uint32_t, uint32_t&, uint32_t&) const override { return false; }
    quarra::SStreamedSegment* getSegment(uint32_t) const override { return nullptr; }
    bool lockBatch(uint32_t, bool, uint32_t) override { return false; }
    void unlockBatch(uint32_t, bool) override {}
    bool lockSegmentBatch(uint32_t, bool, uint32_t) override { return false; }
    void unlockSegmentBatch(uint32_t, bool) override {}
    void queueSegmentVisibility(uint32_t, bool) override {}
    quarra::box3d box;

    std::map<uint32_t, quarra::SStreamedSegmentInfo> info;
    std::vector<std::pair<uint32_t, bool>> visibility;
    quarra::RefPtr<quarra::CMeshBuffer> buffer{new quarra::CMeshBuffer};
};

} // namespace

TEST(ElementRef, ForwardsToItsMeshOnlyWhenValid) {
    quarra::RefPtr<RecordingBatchMesh> mesh(new RecordingBatchMesh);
    quarra::SStreamedSegmentInfo segment;
    segment.FirstIndex = 30;
    segment.VertexCount = 12;
    mesh->info[5] = segment;
    // The handle is built from a plain pointer, and the RefPtr above keeps the mesh alive while
    // the handles are in use.
    SElementRef ref{mesh.get(), 5};
    EXPECT_TRUE(ref.isValid());
    EXPECT_TRUE(ref.exists());
    quarra::SStreamedSegmentInfo out;
    ASSERT_TRUE(ref.getData(out));
    EXPECT_EQ(out.FirstIndex, 30u);
    EXPECT_EQ(out.VertexCount, 12u);
    ref.setVisible(false);
    EXPECT_EQ(ref.getMeshBuffer(), mesh->buffer);
    // Segment 6 is not in the map. The handle is still valid, because that depends only on having
    // a mesh and an id that is not negative; whether the segment exists is asked of the mesh.
    SElementRef gone{mesh.get(), 6};
    EXPECT_TRUE(gone.isValid());
    EXPECT_FALSE(gone.exists());
    EXPECT_FALSE(gone.getData(out));
    // Each half of the handle is broken in turn. An id of -1 passed on to the mesh would turn into
    // 4294967295, and a null mesh cannot be called at all, so the handle has to answer by itself.
    for (SElementRef invalid : {SElementRef{mesh.get(), -1}, SElementRef{nullptr, 5}}) {
        EXPECT_FALSE(invalid.isValid());
        EXPECT_FALSE(invalid.exists());
        EXPECT_FALSE(invalid.getData(out));
        invalid.setVisible(true);
        EXPECT_FALSE(invalid.getMeshBuffer());
    }
    // Only the one call through the valid handle arrived; the setVisible(true) calls on the
    // invalid handles left nothing.
    EXPECT_EQ(mesh->visibility, (std::vector<std::pair<uint32_t, bool>>{{5, false}}));
}
