// Vehicles of every class made from level records written by tools/level_data.py: a whole record
// makes a vehicle of its class, and a record cut anywhere makes none and says so.
#include "Game/Varkon/Vehicle/Airplane.h"
#include "Game/Varkon/Vehicle/Boat.h"
#include "Game/Varkon/Vehicle/Car.h"
#include "Game/Varkon/Vehicle/Helicopter.h"
#include "Game/Varkon/Vehicle/Motorbike.h"
#include "Game/World/GameObjectManager.h"

#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "../World/LevelTestKit.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(VehicleCreation, WholeRecordsMakeTheirClassAndCutRecordsMakeNothing) {
    using Create = LevelObject* (*)(DataStream&, int32_t);
    // The trailer is spliced in behind the "vehicle" object and so brings its own leading comma;
    // the car has none. className serves twice, as the name in the type record and as the start of
    // the expected log text.
    struct Case {
        const char* type;
        const char* trailer;
        const char* className;
        Create create;
    } cases[] = {
        {"car", "", "Car", &Car::createFromStream},
        {"moto", R"(, "trailer": {"reverseSpeedCap": 12})", "Moto", &Moto::createFromStream},
        {"boat", R"(, "trailer": {"alwaysAfloat": true, "recordValue": 7})", "Boat", &Boat::CreateFromStream},
        {"helicopter", R"(, "trailer": {"impactSound": "a", "impactSoundAlt": "b"})", "Helicopter",
         &Helicopter::CreateFromStream},
        {"airplane", R"(, "trailer": {"seaplane": true, "impactSound": "w", "impactSoundAlt": "", "stallSpeedKmh": 90})",
         "Airplane", &Airplane::CreateFromStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        kztest::TempDir dir;
        const std::string out = dir.file("objects.bin");
        const std::string json = std::string(R"({"records": [{"type": ")") + c.type +
                                 R"(", "name": "v", "flags": 1, "vehicle": {"mass": 900})" + c.trailer + "}]}";
        std::string printed;
        ASSERT_TRUE(gametest::RunTool("level_data.py", "objects " + kztest::shellQuote(out) + " -", json, &printed))
            << printed;
        const std::vector<uint8_t> file = kztest::readFile(out);
        // The record starts 8 bytes into the file. Without this check a shorter file would put
        // begin() + 8 past the end, which is undefined.
        ASSERT_GT(file.size(), 8u);
        const std::vector<uint8_t> record(file.begin() + 8, file.end());
        {
            leveltest::ByteStream bytes(record);
            DataStream stream(&bytes, 0);
            // The creation functions hand over ownership, so the unique_ptr deletes the object,
            // also when a check below fails.
            std::unique_ptr<LevelObject> object(c.create(stream, 0));
            ASSERT_NE(object, nullptr);
            EXPECT_STREQ(object->GetTypeRecord()->name, c.className);
            EXPECT_EQ(object->name, "v");
        }
        // The cuts leave out just the last byte, half of the record, all but four bytes, and
        // everything. The first matters most: a nearly complete record must still give null and
        // not a vehicle with a made-up last value.
        for (const size_t cut : {record.size() - 1, record.size() / 2, size_t(4), size_t(0)}) {
            leveltest::ByteStream bytes(std::vector<uint8_t>(record.begin(), record.begin() + std::ptrdiff_t(cut)));
            DataStream stream(&bytes, 0);
            // Capturing starts before the call, since the message is logged during creation. Each
            // cut has its own capture, so a message from one cut cannot satisfy the next.
            gametest::LogCapture log;
            std::unique_ptr<LevelObject> object(c.create(stream, 0));
            EXPECT_EQ(object, nullptr) << cut;
            EXPECT_TRUE(log.contains(std::string(c.className) + " ")) << cut;
            EXPECT_TRUE(log.contains("spawn record ends early")) << cut;
        }
    }
}

} // namespace
