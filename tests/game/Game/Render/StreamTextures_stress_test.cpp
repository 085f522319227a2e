// Texture streaming with its threads at once: two engine workers load high-resolution copies
// while the frame thread marks and releases materials and runs the update, and another thread
// asks for textures (new ones among them), looks them up and switches the lightmap variant.
#include "Game/Render/CStreamTextureManager.h"

#include "Core/PerformanceProfile.h"

#include "../../../Quarra/core/EngineTestSupport.h"
#include "../../../Quarra/video/MaterialRendererTestKit.h"
#include "TestSupport.h"

#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/ITexture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace quarra;

namespace {

// A legacy PVR file (52-byte header) of RGBA 8888 texels, `size` texels wide, every mip level
// down to 1x1, filled with the seed.
void WritePvr(const std::string& path, uint32_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(52, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    uint32_t levels = 0;
    for (uint32_t s = size; s > 1; s >>= 1) ++levels;
    put(0, 52);
    put(4, size);
    put(8, size);
    put(12, levels);         // levels below the top one
    put(16, 0x12 | 0x8000);  // RGBA 8888 with alpha
    put(24, 32);
    put(44, 0x21525650u);    // "PVR!"
    put(48, 1);
    for (uint32_t s = size;; s >>= 1) {
        bytes.insert(bytes.end(), size_t(s) * s * 4, uint8_t(seed + s));
        if (s == 1) break;
    }
    put(20, uint32_t(bytes.size() - 52));
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

} // namespace

TEST(StreamTexturesStress, LoadsRunWhileTheFrameThreadMarksMaterials) {
    kztest::ScopedEngine engine;
    kztest::TempDir dir;
    PerformanceProfile* profile = GetPerformanceProfile();
    const PerformanceProfile saved = *profile;
    profile->loResMipMapToSkip = 2;
    CStreamTextureManager* manager = CStreamTextureManager::GetInstance();
    manager->Clear();
    manager->SetTextureFamilyIndex(0);
    RefPtr<IVideoDriver> driver(new CNullDriver(nullptr));
    const char* const names[] = {"city_atlas_0.pvr", "city_atlas_1.pvr", "city_atlas_2.pvr", "city_lightmap.pvr",
                                 "city_lightmap01.pvr", "late_atlas_0.pvr", "late_atlas_1.pvr"};
    for (size_t i = 0; i < std::size(names); ++i) WritePvr(dir.file(names[i]), 64, uint8_t(i * 16));

    mrtest::RendererBuilder builder;
    builder.addParameter("DiffuseSampler", ESPT_TEXTURE, ESPVT_SAMPLER2D);
    builder.beginTechnique("t");
    RefPtr<CMaterialRenderer> renderer = builder.build(nullptr, "CityShader");
    const uint16_t parameter = renderer->getParameterID("DiffuseSampler");
    std::vector<RefPtr<CMaterial>> materials;
    for (int i = 0; i < 4; ++i) {
        const bool lightmap = i == 3;
        RefPtr<ITexture> low = manager->request(dir.path().c_str(), driver.get(), names[i], lightmap);
        ASSERT_TRUE(low) << names[i];
        RefPtr<CMaterial> m = CMaterial::allocate(renderer.get(), "m");
        m->setParameterTexture(parameter, 0, low.get());
        materials.push_back(m);
    }

    CCpuTaskHandler::setWorkerCount(2, 65536);
    std::atomic<bool> done{false};
    std::atomic<int> asked{0};
    std::thread other([&] {
        for (int round = 0; round < 200; ++round) {
            const char* name = names[size_t(round) % std::size(names)];
            RefPtr<ITexture> t = manager->request(dir.path().c_str(), driver.get(), name, std::strstr(name, "lightmap") != nullptr);
            if (t) {
                manager->findByTexture(t.get());
                asked.fetch_add(1);
            }
            manager->isMaterialRegistered(materials[size_t(round) % materials.size()].get());
            manager->setLightmapVariant(round % 4, 0.5f);
            manager->GetTextureCount();
        }
        done = true;
    });
    // The frame thread, for as long as the other thread asks and at least 300 frames: every
    // frame some materials come into use and others go (each use released once, as the world's
    // streaming does).
    std::vector<bool> inUse(materials.size(), false);
    for (int frame = 0; frame < 100000 && (frame < 300 || !done); ++frame) {
        for (size_t i = 0; i < materials.size(); ++i)
            if (frame % int(i + 2) == 0) {
                manager->markMaterial(materials[i].get(), inUse[i] ? 1 : 0);
                inUse[i] = !inUse[i];
            }
        manager->Update();
    }
    other.join();
    for (size_t i = 0; i < materials.size(); ++i)
        if (inUse[i]) manager->markMaterial(materials[i].get(), 1);
    // Afterwards the streaming is whole: every material in use gets its high-resolution copy
    // (at most one load a frame), and the low-resolution one back when released.
    auto shownWidth = [&](const CMaterial* m) {
        const ITexture* shown = const_cast<CMaterial*>(m)->getParameterTexture(parameter, 0).get();
        return shown ? shown->getWidth() : 0u;
    };
    auto settle = [&](uint32_t width) {
        for (int frame = 0; frame < 100; ++frame) {
            bool all = true;
            for (const RefPtr<CMaterial>& m : materials) all = all && shownWidth(m.get()) == width;
            if (all) return true;
            manager->Update();
            manager->WaitForLoads();
        }
        return false;
    };
    for (const RefPtr<CMaterial>& m : materials) manager->markMaterial(m.get(), 0);
    EXPECT_TRUE(settle(64)) << "every material in use shows its high-resolution copy: " << shownWidth(materials[0].get()) << " "
                            << shownWidth(materials[1].get()) << " " << shownWidth(materials[2].get()) << " "
                            << shownWidth(materials[3].get());
    for (const RefPtr<CMaterial>& m : materials) manager->markMaterial(m.get(), 1);
    EXPECT_TRUE(settle(16)) << "every released material shows its low-resolution copy";
    CCpuTaskHandler::setWorkerCount(0, 0);
    EXPECT_EQ(asked.load(), 200);
    EXPECT_GE(manager->GetTextureCount(), 4u);
    manager->Clear();
    manager->SetTextureManager(nullptr);
    *profile = saved;
}
