#pragma once
// The vehicles' object records for the loading tests: one record as the level data writer
// writes it from its JSON, and the check that a record cut short loads as nothing and says so.
#include "Game/World/LevelObject.h"
#include "IO/DataStream/DataStream.h"

#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "../World/LevelObjectKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vehiclekit {

// The bytes of the one object record level_data.py writes from the JSON (the objects file less
// its 8-byte head); a failure carrying the tool's output when it fails or writes no record.
inline ::testing::AssertionResult WriteObjectRecord(const std::string& json, std::vector<uint8_t>& record) {
    kztest::TempDir dir;
    const std::string out = dir.file("objects.bin");
    std::string printed;
    if (!gametest::RunTool("level_data.py", "objects " + kztest::shellQuote(out) + " -", json, &printed))
        return ::testing::AssertionFailure() << printed;
    const std::vector<uint8_t> file = kztest::readFile(out);
    if (file.size() <= 8u) return ::testing::AssertionFailure() << "no record: " << file.size() << " bytes";
    record.assign(file.begin() + 8, file.end());
    return ::testing::AssertionSuccess();
}

// Each cut of the record (its first `cut` bytes), read by create(stream, 0): no object, and the
// log tells of the record ending early.
template <class Create>
void ExpectCutRecordsFail(const std::vector<uint8_t>& record, std::initializer_list<size_t> cuts, Create create) {
    for (const size_t cut : cuts) {
        leveltest::ByteStream bytes(std::vector<uint8_t>(record.begin(), record.begin() + std::ptrdiff_t(cut)));
        DataStream stream(&bytes, 0);
        gametest::LogCapture log;
        std::unique_ptr<LevelObject> object(create(stream, 0));
        EXPECT_EQ(object, nullptr) << cut;
        EXPECT_TRUE(log.contains("spawn record ends early")) << cut;
    }
}

} // namespace vehiclekit
