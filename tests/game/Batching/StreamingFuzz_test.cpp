// Generated streaming files, cut short or with bytes changed, through the grid and the segment
// extension reader: every problem is logged, nothing is read outside its buffer (ASan).
#include "Batching/SegmentExt.h"
#include "Game/World/World.h"

#include "quarra/scene/CRegularGridStreaming.h"

#include "RecordingLogger.h"

#include "../../Quarra/scene/StreamingTestKit.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Reads each added segment's extension and gives it back at once, as the batch mesh would on
// a later removal.
class ExtensionTarget : public streamtest::RecordingTarget {
public:
    // The base class records the segment only after its extension was read and released, so every
    // added segment goes through the reader before the recording target sees it.
    int32_t AddSegment(const quarra::SStreamedSegmentRecord& record, const void* vertexData, const void* indexData,
                       int32_t noNotify, uint32_t indexGrowHint) override {
        SegmentExt* ext = nullptr;
        readSegmentExt(ext, int32_t(record.SegmentId), nullptr, record.ExtraData, record.ExtraBytes);
        // A segment without extra bytes must leave the pointer null, otherwise the count would not
        // match the items that carry an extension.
        if (ext) ++extensions;
        // The release also runs when nothing was read, with ext still null.
        releaseSegmentExt(ext);
        return RecordingTarget::AddSegment(record, vertexData, indexData, noNotify, indexGrowHint);
    }
    int extensions = 0;
};

} // namespace

TEST(StreamingFuzz, CutOrChangedFilesAreLoggedAndReadWithinBounds) {
    const streamtest::World w = streamtest::generate(
        R"({"seed": 9, "grid": {"min": [0, 0, 0], "max": [100, 100, 10], "cells": [6, 6, 1]},
            "random_objects": {"count": 40, "max_cells": 2, "ext_probability": 0.8, "max_vertices": 6}})");
    // The at() lookups further down throw on a missing name, so the test stops here if nothing was
    // generated.
    ASSERT_FALSE(w.files.empty());
    {
        // The unchanged files first: every extension reads.
        kztest::ScopedLogger log;
        quarra::CRegularGridStreaming grid(w.open("bih_struct.bin").get(), w.open("bih_data.bin").get(), false);
        ExtensionTarget target;
        grid.setTarget(&target);
        // The box's diagonal is about 142, so with a radius of 500 a single pass is expected to
        // load every segment, and the count can be compared with all the items.
        grid.setLoadRadius(500.f);
        grid.setKeepRadius(500.f);
        std::vector<uint8_t> buffer(w.workBuffer());
        grid.process(buffer.data(), uint32_t(buffer.size()));
        int withExtension = 0;
        for (const auto& item : w.items) withExtension += item.extBytes ? 1 : 0;
        EXPECT_EQ(target.extensions, withExtension);
        EXPECT_TRUE(log->lines().empty());
    }
    std::mt19937 rng(1234);
    int logged = 0;
    for (int round = 0; round < 400; ++round) {
        // Fresh copies in each round keep the damage of one round out of the next.
        std::vector<uint8_t> structure = w.files.at("bih_struct.bin");
        std::vector<uint8_t> data = w.files.at("bih_data.bin");
        // About one round in three damages the structure, the others the data.
        std::vector<uint8_t>& victim = rng() % 3 == 0 ? structure : data;
        if (rng() % 2 == 0) {
            // The new length runs from 0 to the full size: 100 bytes give rng() % 101, so both an
            // empty and an uncut file can occur.
            victim.resize(rng() % (victim.size() + 1));
        } else {
            const int changes = 1 + int(rng() % 8);
            // The check for an empty file prevents a modulo by zero.
            for (int i = 0; i < changes && !victim.empty(); ++i) victim[rng() % victim.size()] = uint8_t(rng());
        }
        kztest::ScopedLogger log;
        quarra::CRegularGridStreaming grid(streamtest::World::open("bih_struct.bin", structure).get(),
                                           streamtest::World::open("bih_data.bin", data).get(), false);
        ExtensionTarget target;
        grid.setTarget(&target);
        // The two radii are drawn independently, 0 to 199 and 0 to 299, so the keep radius may be
        // the smaller one.
        grid.setLoadRadius(float(rng() % 200));
        grid.setKeepRadius(float(rng() % 300));
        std::vector<uint8_t> buffer(w.workBuffer());
        for (int pass = 0; pass < 2; ++pass) {
            // The position runs from -10 to 109 on both axes, partly outside the box, and moves
            // between the two passes.
            grid.setCameraPosition(quarra::vector3d(float(rng() % 120) - 10.f, float(rng() % 120) - 10.f, 5.f));
            grid.process(buffer.data(), uint32_t(buffer.size()));
        }
        for (const auto& line : log->lines()) {
            const bool named = line.text.find(".bin") != std::string::npos || line.text.find("segment ") == 0;
            EXPECT_TRUE(named) << line.text;
        }
        logged += int(log->lines().size());
        World::GetInstance()->HandOverSegmentExts();
    }
    // This counts lines, not rounds; it fails a run in which the damage goes almost unnoticed.
    EXPECT_GT(logged, 50);
}
