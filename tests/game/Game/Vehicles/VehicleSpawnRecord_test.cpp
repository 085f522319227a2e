// The vehicle spawn record and the kinds' trailers against tools/level_data.py: every value
// distinct and read back by name, read in place and field by field, read again over earlier
// records, cut at every byte, with counts the bytes cannot hold and under bounded mutation; and
// the vehicle class records.
#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "Game/Vehicles/VehicleTypeRecords.h"

#include "../World/LevelObjectKit.h"

#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <cstring>
#include <random>
#include <variant>

using namespace leveltest;

namespace {

using Ref = std::variant<int32_t*, float*, bool*, std::string*>;
// A field's JSON name together with a way to reach it in any record. One table thus serves to fill
// the expected record, to write the script's input and to compare what was read.
struct Field {
    const char* name;
    // A plain function pointer: the lambdas in the macros below capture nothing, so they convert
    // to it.
    Ref (*get)(VehicleSpawnRecord&);
};

// The member's spelling becomes the JSON key, so renaming a member without renaming it in the
// script breaks the match.
#define ITEM(member) Field{#member, [](VehicleSpawnRecord& r) -> Ref { return &r.member; }}
// The key is the member's name alone, without its part. Two kinds may therefore use the same key,
// as the moto and the jetpack do with `unused`, since a record has one trailer.
#define TRAILER(part, member) Field{#member, [](VehicleSpawnRecord& r) -> Ref { return &r.part.member; }}

// The 68 values but the list of item 13, by the names the writer script takes.
const Field kItems[] = {
    ITEM(interiorAtLod1),     ITEM(animationSetIndex), ITEM(brakingBase),          ITEM(brakingFactor),
    ITEM(burnoutAllowed),     ITEM(spawnByte2),        ITEM(fullWheelPhysics),     ITEM(spawnInt8a),
    ITEM(spawnInt8b),         ITEM(dragForce),         ITEM(ramDamageFactor),      ITEM(spawnInt8e),
    ITEM(crushHeight),        ITEM(spawnRadioStation), ITEM(skidDecaySpeed),       ITEM(spawnFlag12),
    ITEM(turretLimitB),       ITEM(enginePower),       ITEM(tuning16),             ITEM(spawnValue17),
    ITEM(tuning18),           ITEM(explosionKind),     ITEM(floatDepth),           ITEM(frontRearRatio),
    ITEM(frontRearRatioBraking), ITEM(brakeRatioReturnTime), ITEM(gearbox),       ITEM(impactSoundBig),
    ITEM(cacheMorphTarget),   ITEM(riderHeight),       ITEM(spawnKind),            ITEM(crushable),
    ITEM(canCrush),           ITEM(turretValue29),     ITEM(turretValue30),        ITEM(spawnByte31),
    ITEM(mass),               ITEM(turretLimitA),      ITEM(health),               ITEM(topSpeedKmh),
    ITEM(impactSoundMedium),  ITEM(turretValue37),     ITEM(weaponId),             ITEM(engineSoundEntry),
    ITEM(unused40),           ITEM(fixedDriverPose),   ITEM(driverLean),           ITEM(brakePower),
    ITEM(layout),             ITEM(spawnValue43),      ITEM(impactSoundSmall),     ITEM(engineSoundProfile),
    ITEM(spawnTuning46),      ITEM(springDamping),     ITEM(springLengthOver),     ITEM(springLengthUnder),
    ITEM(springStiffness),    ITEM(steerSpeedFalloff), ITEM(steerScale),           ITEM(tireGrip),
    ITEM(tireGripBrakingFactor), ITEM(crashFactor),    ITEM(spawnInt48),           ITEM(maxSteerAngle),
    ITEM(weightTransfer),     ITEM(skidWidth),         ITEM(liftScale),
};

// A vehicle kind as the script names it, its number in the game and the fields of its trailer; the
// car has none.
struct Kind {
    const char* type;
    int32_t kind;
    std::vector<Field> trailer;
};

// A new kind added to this list joins the write, read, cut and mutation tests without further
// changes, as they all run over the records made from it.
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"car", vehicle_kind::kCar, {}},
        {"moto", vehicle_kind::kMoto, {TRAILER(moto, unused), TRAILER(moto, reverseSpeedCap)}},
        {"boat",
         vehicle_kind::kBoat,
         {TRAILER(boat, unused0), TRAILER(boat, alwaysAfloat), TRAILER(boat, recordValue), TRAILER(boat, unused3)}},
        {"helicopter",
         vehicle_kind::kHelicopter,
         {TRAILER(helicopter, impactSound), TRAILER(helicopter, impactSoundAlt)}},
        {"airplane",
         vehicle_kind::kAirplane,
         {TRAILER(airplane, seaplane), TRAILER(airplane, maxBankDeg), TRAILER(airplane, maxPitchDeg),
          TRAILER(airplane, impactSound), TRAILER(airplane, impactSoundAlt), TRAILER(airplane, stallSpeedKmh)}},
        {"jetpack",
         vehicle_kind::kJetpack,
         {TRAILER(jetpack, unusedLabel), TRAILER(jetpack, impactSound), TRAILER(jetpack, unused)}},
    };
    return kinds;
}

// Fills the fields with values no other field of the record has (bools: bit `pattern` of their
// own running number, so that across patterns 0 to 3 any two bools differ once) and writes them
// as the script's JSON members.
void Fill(VehicleSpawnRecord& r, const std::vector<Field>& fields, int pattern, int& k, int& boolIndex,
          std::string& json) {
    // `k` and `boolIndex` are references, so the trailer goes on counting where the items stopped
    // and repeats none of their numbers. As an example of the bools, running number 5 is binary
    // 101 and gives true, false, true, false for patterns 0 to 3. Four patterns tell up to sixteen
    // bools apart.
    for (const Field& f : fields) {
        ++k;
        json += std::string(json.empty() ? "" : ", ") + "\"" + f.name + "\": ";
        std::visit(
            [&](auto* p) {
                using T = std::remove_pointer_t<decltype(p)>;
                if constexpr (std::is_same_v<T, int32_t>) {
                    *p = (k % 2 ? -1 : 1) * (100000 + 37 * k);
                    // Odd numbers are negative and even ones positive: k = 1 gives -100037, k = 2
                    // gives 100074. A lost sign or a value cut to fewer bytes shows up.
                    json += std::to_string(*p);
                } else if constexpr (std::is_same_v<T, float>) {
                    *p = float(k) + 0.5f;
                    // A half is exact in binary and to_string prints six decimals, so the script
                    // parses the very value that is stored here.
                    json += std::to_string(*p);
                } else if constexpr (std::is_same_v<T, bool>) {
                    *p = (boolIndex++ >> pattern) & 1;
                    json += *p ? "true" : "false";
                } else {
                    *p = "label_" + std::to_string(k) + (k % 3 ? "" : "_été");
                    // Written without escaping, which holds because the labels contain no quotes
                    // or backslashes. Every third label has accented letters, so its length in
                    // bytes differs from its length in characters.
                    json += "\"" + *p + "\"";
                }
            },
            f.get(r));
    }
}

// The records are not const because the getters hand out writable pointers; callers with a const
// record pass a copy.
void ExpectFields(VehicleSpawnRecord& got, VehicleSpawnRecord& want, const std::vector<Field>& fields) {
    for (const Field& f : fields) {
        const Ref a = f.get(got);
        const Ref b = f.get(want);
        // Both pointers come from the same getter and so hold the same alternative, which means
        // the std::get cannot throw.
        std::visit([&](auto* p) { EXPECT_EQ(*p, *std::get<decltype(p)>(b)) << f.name; }, a);
    }
}

// Writes record and trailer with the game's own writer. It serves to check that writer against the
// script, and as a way to compare two records whole, even ones that were read only in part.
std::vector<uint8_t> RecordBytes(const VehicleSpawnRecord& r, int32_t kind) {
    BufferStream buffer(BufferStream::kModeWritable, 0);
    DataStream stream(&buffer, 0);
    r.Write(stream);
    r.WriteTrailer(kind, stream);
    // Copied out because the bytes belong to the local buffer, which ends with this function.
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

// The records of a level objects file: int32 count, then per record an int32 size and the bytes.
std::vector<std::vector<uint8_t>> Records(const std::vector<uint8_t>& file) {
    std::vector<std::vector<uint8_t>> out;
    // Starts behind the count, which is not used: the sizes alone lead through the file. A first
    // record of 10 bytes has its size at 4 and its bytes at 8 to 17, and the next size is at 18.
    size_t at = 4;
    while (at + 4 <= file.size()) {
        int32_t size;
        // Copied and not read through a cast pointer, as a size may stand at an offset that is not
        // a multiple of 4.
        std::memcpy(&size, &file[at], 4);
        out.emplace_back(file.begin() + long(at + 4), file.begin() + long(at + 4 + size_t(size)));
        at += 4 + size_t(size);
    }
    return out;
}

std::vector<uint8_t> WrittenObjects(const std::string& json) {
    kztest::TempDir dir;
    const std::string out = dir.file("objects.bin");
    std::string printed;
    // EXPECT and not ASSERT, since an ASSERT cannot be used in a function that returns a value.
    // The tool's output goes into the failure message.
    EXPECT_TRUE(gametest::RunTool("level_data.py", "objects " + kztest::shellQuote(out) + " -", json, &printed))
        << printed;
    return kztest::readFile(out);
}

// Reads record and trailer in place (inPlace) or field by field into `r`; whether both were
// whole, and where the stream ended.
struct Outcome {
    // True only when the record and its trailer both read in full.
    bool whole;
    int32_t end;
};
// The two streams lead to the reader's two ways: BufferStream holds its bytes in memory and is
// read in place, ByteStream is read field by field. Tests run both over the same bytes and compare
// them.
Outcome ReadBoth(const std::vector<uint8_t>& bytes, int32_t kind, VehicleSpawnRecord& r, bool inPlace) {
    // The const_cast only satisfies the constructor; the stream is used for reading here.
    BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
    ByteStream byField(bytes);
    DataStream stream(inPlace ? static_cast<Stream*>(&buffer) : &byField, 0);
    // Kept in two variables so that the trailer is read even after the record has failed. Folding
    // both calls into one && would skip it, and the tests that look at the trailer or at the end
    // position after a failure rely on it.
    const bool record = ReadVehicleSpawnRecord(r, stream);
    const bool trailer = ReadVehicleTrailer(kind, r, stream);
    return {record && trailer, stream.Tell()};
}

// One writer-made record of every kind for each bool pattern, their lists of 5, 3, 1 and 0
// values in turn, and the records the C++ side expects of them.
struct Fixture {
    // The three lists run in parallel: index i is the same record in each. The bool pattern
    // changes slowest, so all kinds of one pattern stand together.
    std::vector<VehicleSpawnRecord> expected;
    std::vector<int32_t> kinds;
    std::vector<std::vector<uint8_t>> bytes;
};

const Fixture& Written() {
    // Built on first use and then shared, so the script runs once for all the tests that read from
    // it. They get it const and copy what they want to change.
    static const Fixture fixture = [] {
        Fixture f;
        std::string records;
        const int patterns[] = {3, 1, 2, 0};
        const std::vector<int32_t> lists[] = {{1, 2, 3, 4, 5}, {7, -8, 9}, {11}, {}};
        // Each round pairs a pattern with a list: round 0 has pattern 3 and five values, round 1
        // has pattern 1 and three values. The cut and mutation tests pick round 1 by its list
        // size, one record of each kind.
        for (int p = 0; p < 4; ++p) {
            for (const Kind& kind : Kinds()) {
                VehicleSpawnRecord r;
                r.kind = kind.kind;
                r.name = std::string(kind.type) + "_" + std::to_string(p);
                r.param0 = 70 + p;
                r.blips = {p, -p};
                // The same value as the 1027 in the JSON below. The head's values are written out
                // twice, here and there, and have to be changed together.
                r.flags = 0x403;
                r.modelFile = std::string("models/") + kind.type + ".bdae";
                r.rotation[0] = 2147483647;
                r.spawnInts = lists[p];
                // Counted anew for each record, so values are distinct within a record and not
                // across records.
                int k = 0, boolIndex = 0;
                std::string items, trailer;
                std::vector<Field> all(std::begin(kItems), std::end(kItems));
                Fill(r, all, patterns[p], k, boolIndex, items);
                Fill(r, kind.trailer, patterns[p], k, boolIndex, trailer);
                std::string list;
                for (int32_t v : r.spawnInts) list += (list.empty() ? "" : ", ") + std::to_string(v);
                // One JSON object for each record: the head's members, then the items and the list
                // under "vehicle", then the trailer. The list is added apart from the items
                // because a Field cannot hold a vector.
                records += std::string(records.empty() ? "" : ",\n") + R"({"type": ")" + kind.type +
                           R"(", "name": ")" + r.name + R"(", "param0": )" + std::to_string(r.param0) +
                           R"(, "blips": [)" + std::to_string(p) + ", " + std::to_string(-p) +
                           R"(], "flags": 1027, "modelFile": ")" + r.modelFile +
                           R"(", "rotation": [2147483647, 0, 0, 0], "vehicle": {)" + items + R"(, "spawnInts": [)" +
                           list + R"(]}, "trailer": {)" + trailer + "}}";
                f.expected.push_back(r);
                f.kinds.push_back(kind.kind);
            }
        }
        // All records go through the script in one run and are split again afterwards, in the
        // order they were added to `expected`.
        f.bytes = Records(WrittenObjects(R"({"records": [)" + records + "]}"));
        return f;
    }();
    return fixture;
}

} // namespace

// Every value distinct, so that two fields read in each other's place show; one record reused
// for all reads, so that each list is smaller than the one before (5, 3, 1, then 0 values).
TEST(VehicleSpawnRecordTest, WriterMadeRecordsOfEveryKindReadBackFieldByField) {
    const Fixture& f = Written();
    // Stops the test here if the script wrote more or fewer records, since the loop below indexes
    // both lists with the same i.
    ASSERT_EQ(f.bytes.size(), f.expected.size());
    for (bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "in place" : "field by field");
        // One for each way of reading and kept across all records, so a list that is not
        // shortened, or a text that is not replaced, shows in a later record.
        VehicleSpawnRecord reused;
        for (size_t i = 0; i < f.bytes.size(); ++i) {
            VehicleSpawnRecord want = f.expected[i];
            SCOPED_TRACE(want.name);
            // The other direction: the game's writer has to give the script's bytes exactly,
            // before those bytes are used to test the reader.
            EXPECT_EQ(RecordBytes(want, f.kinds[i]), f.bytes[i]) << "the game writes the bytes the script writes";
            const Outcome o = ReadBoth(f.bytes[i], f.kinds[i], reused, inPlace);
            EXPECT_TRUE(o.whole);
            EXPECT_EQ(o.end, int32_t(f.bytes[i].size())) << "the trailer ends the record";
            // Covers the part of the record that the field tables do not list.
            EXPECT_EQ(BytesOf<LevelObjectData>(reused), BytesOf<LevelObjectData>(want));
            EXPECT_EQ(reused.spawnInts, want.spawnInts);
            ExpectFields(reused, want, std::vector<Field>(std::begin(kItems), std::end(kItems)));
            // The fixture keeps only the kind's number, so its trailer fields are looked up by it.
            // For a car the list is empty and nothing is compared.
            for (const Kind& kind : Kinds())
                if (kind.kind == f.kinds[i]) ExpectFields(reused, want, kind.trailer);
        }
    }
    // The airplane's single front wheel is item 31.
    VehicleSpawnRecord plane;
    plane.spawnByte31 = true;
    EXPECT_TRUE(plane.SingleFrontWheel());
}

TEST(VehicleSpawnRecordTest, RecordsCutAtEveryByteFailWithoutReadingPast) {
    const Fixture& f = Written();
    for (size_t i = 0; i < f.kinds.size(); ++i) {
        // One record of each kind, with a list of three values.
        if (f.expected[i].spawnInts.size() != 3) continue;
        const std::vector<uint8_t>& whole = f.bytes[i];
        SCOPED_TRACE(f.expected[i].name);
        // Runs from no bytes at all to one byte short; the full length is left out because it
        // would read whole.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            // A vector of its own with exactly `cut` bytes, and not a shorter view of the whole
            // record: the rest of the record is then not lying behind the cut, where a read past
            // the end would find plausible values.
            const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(cut));
            VehicleSpawnRecord inPlace, byField;
            const Outcome a = ReadBoth(bytes, f.kinds[i], inPlace, true);
            const Outcome b = ReadBoth(bytes, f.kinds[i], byField, false);
            ASSERT_FALSE(a.whole) << cut;
            ASSERT_FALSE(b.whole) << cut;
            // A read that fails still leaves the stream at the end of the bytes, in both ways of
            // reading.
            ASSERT_EQ(a.end, int32_t(cut));
            ASSERT_EQ(b.end, int32_t(cut));
            // What was read before the cut, and what the fields behind it were left with, must be
            // the same either way.
            ASSERT_EQ(RecordBytes(inPlace, f.kinds[i]), RecordBytes(byField, f.kinds[i])) << cut;
        }
    }
}

// A list count below 0 or past what the bytes left hold: an empty list, a line naming the
// record, a failed read, and the items after the count read where they stand.
TEST(VehicleSpawnRecordTest, ListCountsTheBytesCannotHoldFail) {
    // The count's place: written as a marker that no other value of the record has.
    const std::string head = R"({"records": [{"type": "boat", "name": "boat_7", "vehicle": {"turretLimitB": 44,
        "impactSoundMedium": "thud", "liftScale": 2.5, "spawnIntCount": )";
    const std::string tail = R"(}, "trailer": {"recordValue": 9}}]})";
    // 16909060 is 0x01020304, stored lowest byte first as 4, 3, 2, 1. The script writes the given
    // count as it is, with no list values behind it. at(0) throws if there is no record, so the
    // test fails there and does not read on.
    const std::vector<uint8_t> marked = Records(WrittenObjects(head + "16909060" + tail)).at(0);
    const uint8_t marker[] = {4, 3, 2, 1};
    const auto at = std::search(marked.begin(), marked.end(), std::begin(marker), std::end(marker));
    ASSERT_NE(at, marked.end());
    // The bytes behind the count, the trailer's included. A count fits while four times its value
    // is no more than this: with 203 bytes left, 50 would fit and 51 would not.
    const int64_t left = marked.end() - at - 4;

    struct Case {
        // Wider than the record's own count, so that it can be compared with the list's size and
        // with the quotient of `left` without narrowing.
        int64_t count;
        bool fits;
    };
    // The two cases built from `left` stand on either side of the limit. The smallest int32 is
    // written as a difference because 2147483648 is not an int literal.
    const Case cases[] = {{-1, false}, {-2147483647 - 1, false}, {2147483647, false},
                          {left / 4 + 1, false}, {left / 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // The count takes four bytes whatever its value, so the place and the room measured on the
        // marked record hold for these as well.
        const std::vector<uint8_t> bytes =
            Records(WrittenObjects(head + std::to_string(c.count) + tail)).at(0);
        for (bool inPlace : {true, false}) {
            gametest::LogCapture log;
            VehicleSpawnRecord r;
            // Filled beforehand, so that an empty list afterwards proves it was cleared and not
            // just left alone.
            r.spawnInts = {1, 2};
            // False for the fitting count too: its list takes all but at most three of the bytes
            // left, and nothing remains for the items behind it.
            EXPECT_FALSE(ReadBoth(bytes, vehicle_kind::kBoat, r, inPlace).whole);
            const std::string line = "vehicle record boat_7: list count " + std::to_string(c.count) + " does not fit";
            if (c.fits) {
                // Taken; the record then runs out of bytes.
                EXPECT_EQ(int64_t(r.spawnInts.size()), c.count);
                EXPECT_FALSE(log.contains(line));
                continue;
            }
            EXPECT_TRUE(r.spawnInts.empty());
            // Exactly one line for a refused count, in either way of reading.
            EXPECT_EQ(log.count(line), 1u) << log.text();
            EXPECT_EQ(r.turretLimitB, 44);
            EXPECT_EQ(r.impactSoundMedium, "thud");
            EXPECT_EQ(r.liftScale, 2.5f);
            // Comes from the trailer, so a refused list count must leave the stream right behind
            // the count for everything that follows to line up.
            EXPECT_EQ(r.boat.recordValue, 9);
        }
    }
}

// Bytes flipped, counts and lengths made huge or negative, records cut: each kind's reader
// stays inside the bytes, keeps lists and texts within them, and reads in place what it reads
// field by field.
TEST(VehicleSpawnRecordTest, BoundedMutationOfEveryKind) {
    const Fixture& f = Written();
    // A fixed seed, and the raw numbers are used with % instead of a library distribution, whose
    // results may differ between standard libraries. A failure therefore comes back on each run.
    std::mt19937 random(2024);
    // Catches the lines that damaged records log, which would otherwise flood the test output.
    gametest::LogCapture quiet;
    for (size_t i = 0; i < f.kinds.size(); ++i) {
        if (f.expected[i].spawnInts.size() != 3) continue;
        SCOPED_TRACE(f.expected[i].name);
        for (int n = 0; n < 400; ++n) {
            std::vector<uint8_t> bytes = f.bytes[i];
            const int flips = 1 + int(random() % 4);
            for (int k = 0; k < flips; ++k) {
                const size_t at = random() % bytes.size();
                // About a third of the changes overwrite four bytes with a value that is extreme
                // when it hits a count or a text length. Too near the end for four bytes, a single
                // byte is changed instead.
                if (random() % 3 == 0 && at + 4 <= bytes.size()) {
                    const int32_t wild[] = {-1, 0x7FFFFFFF, int32_t(0x80000000), 300, 1 << 20};
                    std::memcpy(&bytes[at], &wild[random() % 5], 4);
                } else {
                    bytes[at] = uint8_t(random());
                }
            }
            // Cuts off 0 to 5 bytes, so some records keep their full length and damage and
            // shortage are tested apart as well as together.
            bytes.resize(bytes.size() - random() % 6);
            VehicleSpawnRecord inPlace, byField;
            const Outcome a = ReadBoth(bytes, f.kinds[i], inPlace, true);
            const Outcome b = ReadBoth(bytes, f.kinds[i], byField, false);
            // Only equality is asked for: a change that hits a plain number leaves a record that
            // still reads whole.
            ASSERT_EQ(a.whole, b.whole);
            ASSERT_EQ(a.end, b.end);
            ASSERT_LE(a.end, int32_t(bytes.size()));
            // Each list value takes four bytes of the record, so a list larger than this could not
            // have come from it.
            ASSERT_LE(inPlace.spawnInts.size() * 4, bytes.size());
            // Texts of the airplane's and the jetpack's trailers are looked at for every kind; in
            // records of other kinds they were never read and are empty.
            for (const std::string* s : {&inPlace.name, &inPlace.impactSoundBig, &inPlace.impactSoundMedium,
                                         &inPlace.impactSoundSmall, &inPlace.airplane.impactSoundAlt,
                                         &inPlace.jetpack.impactSound})
                ASSERT_LE(s->size(), bytes.size());
            // Compared as bytes and not field by field, because a changed float may be NaN, which
            // is unequal even to itself.
            ASSERT_EQ(RecordBytes(inPlace, f.kinds[i]), RecordBytes(byField, f.kinds[i]));
        }
    }
}

TEST(VehicleSpawnRecordTest, TrailersOfKindsThatAreNotVehiclesAreRefused) {
    // None of these is among the kinds in Kinds(). There are bytes enough to read, so the refusal
    // has to come from the kind, and the position of 0 shows that nothing was taken from the
    // stream.
    for (int32_t kind : {0, 3, 9, 40, 42, -1}) {
        const std::vector<uint8_t> bytes(16, 1);
        VehicleSpawnRecord r;
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream stream(&buffer, 0);
        EXPECT_FALSE(ReadVehicleTrailer(kind, r, stream)) << kind;
        EXPECT_EQ(stream.Tell(), 0) << kind;
    }
}

TEST(VehicleSpawnRecordTest, ClassRecordsOfTheVehicleFamily) {
    struct Case {
        const RttiRecord* record;
        const char* name;
    };
    const Case kinds[] = {{&kCarTypeRecord, "Car"},           {&kMotoTypeRecord, "Moto"},
                          {&kBoatTypeRecord, "Boat"},         {&kHelicopterTypeRecord, "Helicopter"},
                          {&kAirplaneTypeRecord, "Airplane"}, {&kJetpackTypeRecord, "Jetpack"}};
    // Parents are compared by address: a class is identified by its one record, not by its name.
    EXPECT_EQ(kVehicleTypeRecord.parent, &LevelObject::kTypeRecord);
    EXPECT_STREQ(kVehicleTypeRecord.name, "Vehicle");
    for (const Case& c : kinds) {
        SCOPED_TRACE(c.name);
        // The magic is 'rtti': its bytes read as a little-endian word.
        uint8_t bytes[4];
        std::memcpy(bytes, &c.record->magic, 4);
        // Put together with shifts, so the result depends on how the bytes lie in memory and not
        // on the machine's byte order: 69 74 74 72, lowest first.
        EXPECT_EQ(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24,
                  0x72747469u);
        EXPECT_STREQ(c.record->name, c.name);
        EXPECT_EQ(c.record->parent, &kVehicleTypeRecord);
        // The test goes up the chain, from the kind to Vehicle and on to LevelObject, and never
        // down: a vehicle is not a car.
        EXPECT_TRUE(IsOfType(c.record, &kVehicleTypeRecord));
        EXPECT_TRUE(IsOfType(c.record, &LevelObject::kTypeRecord));
        EXPECT_FALSE(IsOfType(&kVehicleTypeRecord, c.record));
        for (const Case& other : kinds) {
            // The record itself is skipped, since the check is that two different kinds are not
            // taken for each other although they share a parent.
            if (other.record != c.record) {
                EXPECT_FALSE(IsOfType(c.record, other.record)) << other.name;
            }
        }
    }
    EXPECT_EQ(kVehicleTypeRecord.magic, kRttiMagic);
}
