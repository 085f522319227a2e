// A loader thread adding global parameters, which moves the value block again and again, while
// the frame thread looks parameters up, sets them and reads them as a commit does.
#include "quarra/video/CGlobalMaterialParameterManager.h"

#include "quarra/core/Matrix4.h"
#include "quarra/core/Vector.h"

#include "../core/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

using namespace quarra;

namespace {

constexpr int kLoaded = 1500;
constexpr int kFrameMinimum = 3000;

} // namespace

TEST(GlobalParametersStress, AddsOnALoaderNeverMoveValuesUnderTheFrameThread) {
    kztest::ScopedEngine engine;
    CGlobalMaterialParameterManager globals(nullptr);
    const uint16_t fog = globals.addParameter("FogColor0", ESPT_FOG_COLOR, ESPVT_FLOAT4, 1, 255);
    const uint16_t world = globals.addParameter("World", ESPT_CONSTANT, ESPVT_FLOAT4X4, 1, 255);
    ASSERT_NE(fog, 0xFFFF);
    std::atomic<bool> loaded{false};
    std::atomic<int> failures{0};

    std::thread loader([&] {
        for (int i = 0; i < kLoaded; ++i) {
            const std::string name = "loaded" + std::to_string(i);
            const uint16_t id = globals.addParameter(name.c_str(), ESPT_CONSTANT, ESPVT_FLOAT4, 4, 255);
            if (id == 0xFFFF) ++failures;
            // The loader binds what it added, as a renderer being built does.
            globals.grabParameter(id);
            globals.grabParameter(fog);
            globals.dropParameter(fog);
        }
        loaded = true;
    });

    // The frame thread: each round sets the fog and a matrix, looks up a parameter the loader
    // may just have added and commits by reading everything under one reader.
    for (int round = 0; round < kFrameMinimum || !loaded; ++round) {
        const float f = float(round);
        if (!globals.setParameterFloat4(fog, 0, vector4d(f, f + 1, f + 2, f + 3))) ++failures;
        matrix4 m = matrix4::translation(vector3d(f, 0, 0));
        if (!globals.setParameterMatrix(world, 0, m)) ++failures;
        const uint16_t recent = globals.getParameterID(("loaded" + std::to_string(round % kLoaded)).c_str());
        if (recent != 0xFFFF && !globals.setParameterFloat4(recent, 3, vector4d(f, f, f, f))) ++failures;

        CGlobalMaterialParameterManager::SValueReader reader(globals);
        const uint8_t* element = reader.getElement(fog, 0);
        float read[4] = {};
        if (element) std::memcpy(read, element, sizeof read);
        if (!element || read[0] != f || read[3] != f + 3) ++failures;
        const uint8_t* handle = reader.getElement(world, 0);
        const matrix4* entry = nullptr;
        if (handle) std::memcpy(&entry, handle, sizeof entry);
        if (!entry || (*entry)[12] != f) ++failures;
        if (recent != 0xFFFF) {
            const uint8_t* last = reader.getElement(recent, 3);
            if (!last || std::memcmp(last, &read[0], 4) != 0) ++failures;
            if (reader.getParameterDef(recent).ArraySize != 4) ++failures;
        }
    }
    loader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(globals.getParameterCount(), uint32_t(kLoaded + 2));
    EXPECT_EQ(globals.getUseCount(fog), 1u);
    EXPECT_EQ(globals.getUseCount(globals.getParameterID("loaded7")), 2u);
    globals.clearAllValues();
}
