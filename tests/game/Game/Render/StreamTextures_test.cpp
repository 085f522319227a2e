// Texture streaming on files written by nvcompress (DDS, DXT1) and tools/pvr_file.py (PVR,
// RGBA 8888): shared requests, the 16-texel floor, the texels of every level against the file,
// files cut short, lightmap variants, the frame's one load, and a release in the frame of the
// use while the load still runs.
#include "Game/Render/CStreamTextureManager.h"

#include "Core/PerformanceProfile.h"
#include "Game/Render/CCustomQuarraFactory.h"

#include "../../LogCapture.h"
#include "../../../Quarra/video/MaterialRendererTestKit.h"
#include "TestSupport.h"
#include "../../../Quarra/core/EngineTestSupport.h"

#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/EPixelFormat.h"
#include "quarra/video/ITexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>

using namespace quarra;

namespace {

// The stream texture manager and the performance profile are shared by the whole process, so the
// fixture empties the manager before and after each test and puts the profile back. A test picks a
// pack, writes a texture file into the temporary folder with Write and gets its low-resolution
// copy from Request. Material binds that copy, and markMaterial with 0 (used) or 1 (released) sets
// off what Update then carries out: load, commit or release.
class StreamTextures : public testing::Test {
protected:
    void SetUp() override {
        // Copied by value before a test changes the mip-map skips. Without the copy back in
        // TearDown, the skip of one test would decide the texture sizes of the next.
        saved_ = *GetPerformanceProfile();
        manager_->Clear();
        manager_->SetTextureManager(nullptr);
        driver_ = new CNullDriver(nullptr);
        renderer_ = [] {
            mrtest::RendererBuilder builder;
            builder.addParameter("DiffuseSampler", ESPT_TEXTURE, ESPVT_SAMPLER2D);
            builder.addParameter("LightMapSampler", ESPT_TEXTURE, ESPVT_SAMPLER2D);
            builder.beginTechnique("t");
            return builder.build(nullptr, "CityShader");
        }();
    }
    void TearDown() override {
        // gtest runs TearDown before the fixture's members are destroyed, so the manager lets go
        // of its entries while the driver and the renderer still exist.
        manager_->Clear();
        manager_->SetFileSystem(nullptr);
        manager_->SetTextureFamilyIndex(0);
        manager_->SetTextureManager(nullptr);
        *GetPerformanceProfile() = saved_;
    }

    // A 128-texel picture (a different one per seed) as dir/name.png.
    std::string Picture(const std::string& name, int seed) {
        const std::string png = dir_.file(name + ".png");
        // The seed picks the colours and the angle: seed 2 is white-black turned by 74 degrees,
        // while seeds 0 and 4 share red-blue but differ in angle (0 and 148). Turning enlarges the
        // canvas, so the extent cuts it back to 128 × 128; the tests count on the eight levels
        // from 128 down to 1.
        const std::string colours[] = {"red-blue", "green-yellow", "white-black", "orange-purple"};
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this
        // method has to return the path.
        EXPECT_EQ(kztest::run("convert -size 128x128 gradient:" + colours[seed % 4] + " -rotate " +
                              std::to_string(seed * 37) + " -gravity center -extent 128x128 " + kztest::shellQuote(png)),
                  0);
        return png;
    }
    // The texture file of the pack: PVR (pvr_file.py) for 0, DDS (nvcompress) for 2.
    void Write(int32_t pack, const std::string& name, int seed) {
        const std::string png = Picture(name, seed);
        // Any pack other than 0 takes the nvcompress branch. A failed ASSERT leaves only Write;
        // the calling test goes on and meets the failure again at its own request.
        if (pack == 0)
            ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + kztest::shellQuote(kztest::sourceDir() + "/tools/pvr_file.py") +
                                  " " + kztest::shellQuote(png) + " " + kztest::shellQuote(dir_.file(name))),
                      0);
        else
            ASSERT_EQ(kztest::run("nvcompress -bc1 -nocuda " + kztest::shellQuote(png) + " " +
                                  kztest::shellQuote(dir_.file(name)) + " > /dev/null 2>&1"),
                      0);
    }
    RefPtr<ITexture> Request(const std::string& name, bool lightmap = false) {
        return manager_->request(dir_.path().c_str(), driver_.get(), name.c_str(), lightmap);
    }
    // The material starts with the low-resolution copy in its parameter, and the read back proves
    // it. Later comparisons against that copy therefore show whether the manager has swapped the
    // texture.
    RefPtr<CMaterial> Material(ITexture* texture, const char* parameter = "DiffuseSampler") {
        RefPtr<CMaterial> m = CMaterial::allocate(renderer_.get(), "m");
        const uint16_t id = renderer_->getParameterID(parameter);
        EXPECT_TRUE(m->setParameterTexture(id, 0, texture)) << parameter << " " << id;
        EXPECT_EQ(m->getParameterTexture(id, 0).get(), texture);
        return m;
    }

    // Parameter names are the engine's shared strings.
    kztest::ScopedEngine engine_;
    CStreamTextureManager* manager_ = CStreamTextureManager::GetInstance();
    kztest::TempDir dir_;
    RefPtr<IVideoDriver> driver_;
    // Members are destroyed in reverse order of declaration, so the renderer and its parameter
    // names go before engine_, which owns the shared strings.
    RefPtr<CMaterialRenderer> renderer_;
    PerformanceProfile saved_;
};

TEST_F(StreamTextures, LowResolutionCopiesFromBothPackKinds) {
    // The width is 128 halved once per skipped level, but not below 16. Skip 2 gives 32 and the
    // six levels 32 to 1; skip 4 would give 8 and skip 9 nothing at all, so both stop at 16 with
    // five levels.
    struct Case {
        int32_t pack;
        const char* file;
        int32_t skip;
        uint32_t width;  // of the low-resolution copy
        uint32_t levels;
    } cases[] = {
        {0, "city_atlas_a.pvr", 0, 128, 8}, {0, "city_atlas_b.pvr", 2, 32, 6}, {0, "city_atlas_c.pvr", 4, 16, 5},
        {0, "city_atlas_d.pvr", 9, 16, 5},  {2, "city_atlas_a.dds", 0, 128, 8}, {2, "city_atlas_c.dds", 4, 16, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " skip " + std::to_string(c.skip));
        manager_->SetTextureFamilyIndex(c.pack);
        GetPerformanceProfile()->loResMipMapToSkip = c.skip;
        // The skip doubles as the picture's seed. The six file names differ, which matters because
        // the manager is not emptied between the cases and answers a known name with the copy it
        // already has.
        Write(c.pack, c.file, c.skip);
        RefPtr<ITexture> low = Request(c.file);
        ASSERT_TRUE(low);
        EXPECT_EQ(low->getWidth(), c.width);
        EXPECT_EQ(low->getMipCount(), c.levels);
        EXPECT_EQ(std::string(low->getName().c_str()), std::string("( lowRes )") + dir_.file(c.file));
        EXPECT_EQ(low->getPixelFormat(), c.pack == 0 ? video::EPF_R8G8B8A8 : video::EPF_COMPRESSED_RGBA_S3TC_DXT1);
        EXPECT_FLOAT_EQ(low->getLODBias(), -2.0f);
        EXPECT_EQ(low->getMinFilter(), uint32_t(ETFT_LINEAR_MIPMAP_LINEAR));
        EXPECT_EQ(low->getAnisotropy(), 4.0f);
        // Every level's texels are the file's, from the first level kept on.
        const std::vector<uint8_t> file = kztest::readFile(dir_.file(c.file));
        // The texels start behind the header, 52 bytes in the PVR files and 128 in the DDS files.
        // For PVR with skip 2 the loop then passes 65536 + 16384 bytes, so the comparison starts
        // at 81972.
        size_t at = c.pack == 0 ? 52 : 128;
        for (uint32_t level = 0; level < 8 - c.levels; ++level)
            at += video::computeMipLevelSize2D(low->getPixelFormat(), 128, 128, level, false);
        for (uint32_t level = 0; level < c.levels; ++level) {
            const uint32_t bytes = video::computeMipLevelSize2D(low->getPixelFormat(), c.width, c.width, level, false);
            ASSERT_LE(at + bytes, file.size());
            EXPECT_EQ(std::memcmp(low->getClientDataPointer(0, level), file.data() + at, bytes), 0) << "level " << level;
            at += bytes;
        }
        // Ending exactly at the file's size shows that the copy reaches down to the 1 × 1 level
        // and that the level sizes add up. With PVR and skip 2, 81972 + 5460 = 87432 bytes.
        EXPECT_EQ(at, file.size());
        // A second scene file naming the texture gets the same copy.
        EXPECT_EQ(Request(c.file), low);
        // The manager's entry goes by the bare file name, while the texture's own name carries the
        // prefix and the full path.
        EXPECT_EQ(manager_->findByTexture(low.get())->getName(), c.file);
    }
}

TEST_F(StreamTextures, DamagedFilesAreRefusedWithALogLine) {
    Write(0, "city_atlas.pvr", 1);
    const std::vector<uint8_t> whole = kztest::readFile(dir_.file("city_atlas.pvr"));
    // The two log texts tell the stages apart: 30 bytes do not hold the 52-byte header, while
    // exactly 52 bytes give a readable header with no texels after it. The missing last byte
    // belongs to the 1 × 1 level, which is kept at any skip, so skipping 2 does not rescue the
    // file. The count 0xFFFFFFFF plus the first level is 0 in 32 bits and has to be refused as a
    // header.
    struct Case {
        const char* what;
        size_t keep;      // bytes kept of the file
        int32_t skip;
        bool refused;
        const char* log;
        uint32_t mipWord = 0; // written over the header's mip-map count when not 0
    } cases[] = {
        {"one byte short", whole.size() - 1, 0, true, "is cut short"},
        {"short of the kept levels, skipping 2", whole.size() - 1, 2, true, "is cut short"},
        {"no levels", 52, 0, true, "is cut short"},
        {"half a header", 30, 0, true, "no usable texture header"},
        {"a mip-map count that wraps the level count to 0", whole.size(), 0, true, "no usable texture header",
         0xFFFFFFFFu},
        {"whole", whole.size(), 0, false, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetPerformanceProfile()->loResMipMapToSkip = c.skip;
        // A name of its own per case keeps an earlier result from answering the request.
        const std::string name = "city_atlas_" + std::to_string(n++) + ".pvr";
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(c.keep));
        if (c.mipWord) std::memcpy(bytes.data() + 12, &c.mipWord, 4);
        ASSERT_TRUE(kztest::writeFile(dir_.file(name), bytes.data(), bytes.size()));
        // The capture starts afresh in each case; a line logged for the previous file cannot
        // satisfy this one.
        gametest::LogCapture log;
        EXPECT_EQ(!Request(name), c.refused);
        if (c.refused) {
            EXPECT_TRUE(log.contains(c.log)) << log.text();
        }
    }
    // Five of the six cases are refused, so only the whole file may have left an entry.
    EXPECT_EQ(manager_->GetTextureCount(), 1u) << "refused files are not kept";
}

// A texture released and used again in one frame while its queue entry waits behind another
// texture's load stays queued: it loads and reaches its material.
TEST_F(StreamTextures, UsedAgainInTheFrameOfItsReleaseItStillLoads) {
    Write(0, "city_atlas_a.pvr", 1);
    Write(0, "city_atlas_b.pvr", 2);
    RefPtr<ITexture> lowA = Request("city_atlas_a.pvr"), lowB = Request("city_atlas_b.pvr");
    ASSERT_TRUE(lowA && lowB);
    RefPtr<CMaterial> a = Material(lowA.get()), b = Material(lowB.get());
    const uint16_t parameter = renderer_->getParameterID("DiffuseSampler");
    manager_->markMaterial(a.get(), 0);
    // Both materials are marked before the first Update, so a's texture is at the head of the
    // queue and b's waits behind it. The release and the renewed use of b then both fall into that
    // same frame.
    manager_->markMaterial(b.get(), 0);
    manager_->markMaterial(b.get(), 1);
    manager_->markMaterial(b.get(), 0);
    CStreamTexture* t = manager_->findByTexture(lowB.get());
    ASSERT_NE(t, nullptr);
    // Waiting after each Update keeps the result independent of how fast a worker loads. Eight
    // frames are ample: with one load a frame, two textures need about four.
    for (int frame = 0; frame < 8; ++frame) {
        manager_->Update();
        manager_->WaitForLoads();
    }
    EXPECT_EQ(t->getState(), CStreamTexture::kReady);
    EXPECT_EQ(b->getParameterTexture(parameter, 0).get(), t->getHighResTexture().get());
    EXPECT_NE(b->getParameterTexture(parameter, 0).get(), lowB.get());
    EXPECT_NE(a->getParameterTexture(parameter, 0).get(), lowA.get());
}

TEST_F(StreamTextures, LightmapVariants) {
    GetPerformanceProfile()->loResMipMapToSkip = 1;
    // No files with the suffixes 01 to 03 exist for this name, so all four variants have to fall
    // back on the one copy.
    Write(0, "city_lightmap.pvr", 0);
    RefPtr<ITexture> alone = Request("city_lightmap.pvr", true);
    ASSERT_TRUE(alone);
    CStreamTexture* single = manager_->findByTexture(alone.get());
    ASSERT_NE(single, nullptr);
    for (int32_t v = 0; v < 4; ++v) EXPECT_EQ(single->getVariant(v), alone) << "variant " << v;

    for (int i = 0; i < 4; ++i) Write(0, i ? "night_lightmap0" + std::to_string(i) + ".pvr" : "night_lightmap.pvr", i);
    // Set before the request, since the request hands out the copy of the variant that is current
    // at that time. With a blend of 0 the partner expected below is the variant before it, 1.
    manager_->setLightmapVariant(2, 0.0f);
    RefPtr<ITexture> current = Request("night_lightmap.pvr", true);
    CStreamTexture* four = manager_->findByTexture(current.get());
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(current, four->getVariant(2)) << "the current variant's copy";
    EXPECT_EQ(four->getBlendPartner(), four->getVariant(1));
    EXPECT_EQ(std::string(four->getVariant(3)->getName().c_str()), "( lowRes )" + dir_.file("night_lightmap03.pvr"));
    // Comparing pointers in a set shows that each variant has a texture of its own and none fell
    // back on the base file.
    std::set<ITexture*> distinct;
    for (int32_t v = 0; v < 4; ++v) distinct.insert(four->getVariant(v).get());
    EXPECT_EQ(distinct.size(), 4u);
}

TEST_F(StreamTextures, UseLoadCommitAndRelease) {
    const int32_t workers = CCpuTaskHandler::getWorkerCount();
    // Without workers the load runs inside Update, so the state can be checked right after each
    // call. The old count is put back at the end, as it holds for the whole process.
    CCpuTaskHandler::setWorkerCount(0, 0);
    GetPerformanceProfile()->loResMipMapToSkip = 3;
    GetPerformanceProfile()->hiResMipMapToSkip = 0;
    Write(0, "a_atlas.pvr", 0);
    Write(0, "b_atlas.pvr", 1);
    RefPtr<ITexture> lowA = Request("a_atlas.pvr");
    RefPtr<ITexture> lowB = Request("b_atlas.pvr");
    CStreamTexture* a = manager_->findByTexture(lowA.get());
    CStreamTexture* b = manager_->findByTexture(lowB.get());
    RefPtr<CMaterial> ma = Material(lowA.get());
    RefPtr<CMaterial> mb = Material(lowB.get());
    const uint16_t diffuse = renderer_->getParameterID("DiffuseSampler");

    // The order of the marks is the order of the queue: a loads in the first Update and is
    // committed in the second, b loads in the third and is committed in the fourth.
    manager_->markMaterial(ma.get(), 0);
    manager_->markMaterial(mb.get(), 0);
    EXPECT_TRUE(manager_->isMaterialRegistered(ma.get()));
    manager_->Update();
    EXPECT_TRUE(manager_->DidWork());
    EXPECT_EQ(a->getState(), CStreamTexture::kReady);
    EXPECT_EQ(b->getState(), CStreamTexture::kNotLoaded) << "one load a frame";
    EXPECT_EQ(ma->getParameterTexture(diffuse, 0), lowA) << "not committed yet";
    manager_->Update();  // a leaves the queue and is committed
    EXPECT_EQ(ma->getParameterTexture(diffuse, 0), a->getHighResTexture());
    EXPECT_EQ(a->getHighResTexture()->getWidth(), 128u);
    EXPECT_EQ(b->getState(), CStreamTexture::kNotLoaded);
    EXPECT_GT(manager_->GetStreamedTextureSize(), 0u);
    manager_->Update();  // b loads
    EXPECT_EQ(b->getState(), CStreamTexture::kReady);
    EXPECT_EQ(mb->getParameterTexture(diffuse, 0), lowB);
    manager_->Update();
    EXPECT_EQ(mb->getParameterTexture(diffuse, 0), b->getHighResTexture());

    // Released: back to the low-resolution copy, the high-resolution one freed.
    manager_->markMaterial(ma.get(), 1);
    manager_->markMaterial(mb.get(), 1);
    EXPECT_FALSE(manager_->isMaterialRegistered(ma.get()));
    // The registration ends at once, but the texture itself is only given back by the next Update.
    // Releases are not limited to one a frame: that single Update frees both.
    EXPECT_TRUE(manager_->IsReleasing(a));
    manager_->Update();
    for (CStreamTexture* t : {a, b}) {
        EXPECT_EQ(t->getState(), CStreamTexture::kNotLoaded);
        EXPECT_FALSE(t->getHighResTexture());
        EXPECT_FALSE(manager_->IsReleasing(t));
    }
    EXPECT_EQ(manager_->GetStreamedTextureSize(), 0u);
    EXPECT_EQ(ma->getParameterTexture(diffuse, 0), lowA);
    EXPECT_EQ(mb->getParameterTexture(diffuse, 0), lowB);

    // Used and released within one frame while the load runs on a worker (held behind the
    // graphics mutex): the texture stays on the release list until the load has ended.
    CCpuTaskHandler::setWorkerCount(1, 65536);
    {
        // The worker cannot finish its load while this thread holds the mutex, so kLoading can be
        // checked without a race. The mutex is recursive, so this thread may lock it again inside
        // Update.
        std::unique_lock<std::recursive_mutex> graphics(CCustomQuarraFactory::GetGraphicsMutex());
        manager_->markMaterial(ma.get(), 0);
        manager_->markMaterial(ma.get(), 1);
        manager_->Update();
        EXPECT_EQ(a->getState(), CStreamTexture::kLoading);
        manager_->Update();
        EXPECT_TRUE(manager_->IsReleasing(a)) << "the load has not ended";
    }
    // Called only after the scope above has unlocked the mutex; waiting while still holding it
    // would block both threads for good.
    manager_->WaitForLoads();
    manager_->Update();
    EXPECT_FALSE(manager_->IsReleasing(a));
    EXPECT_EQ(a->getState(), CStreamTexture::kNotLoaded);
    EXPECT_FALSE(a->getHighResTexture());
    EXPECT_EQ(manager_->GetStreamedTextureSize(), 0u);
    CCpuTaskHandler::setWorkerCount(workers, 65536);
}

#ifdef KZ_CITY_DATA
// The default data's streamed textures: the atlas and the lightmap with its three variants in
// both packs, each a whole chain of 128 texels.
TEST_F(StreamTextures, TheDefaultDataStreams) {
    GetPerformanceProfile()->loResMipMapToSkip = 2;
    struct Pack {
        int32_t pack;
        const char* folder;
        const char* extension;
    } packs[] = {{0, "/_pack/_packPc", ".pvr"}, {2, "/_pack/_packDxt", ".dds"}};
    for (const Pack& p : packs) {
        SCOPED_TRACE(p.folder);
        // The pack index changes between the rounds, so the entries of the previous pack are
        // dropped first.
        manager_->Clear();
        manager_->SetTextureFamilyIndex(p.pack);
        const std::string folder = std::string(KZ_CITY_DATA) + p.folder;
        RefPtr<ITexture> atlas = manager_->request(folder.c_str(), driver_.get(), (std::string("city_atlas") + p.extension).c_str(), false);
        ASSERT_TRUE(atlas);
        EXPECT_EQ(atlas->getWidth(), 32u);
        RefPtr<ITexture> lightmap =
            manager_->request(folder.c_str(), driver_.get(), (std::string("city_lightmap") + p.extension).c_str(), true);
        ASSERT_TRUE(lightmap);
        CStreamTexture* t = manager_->findByTexture(lightmap.get());
        ASSERT_NE(t, nullptr);
        std::set<ITexture*> variants;
        for (int32_t v = 0; v < 4; ++v) variants.insert(t->getVariant(v).get());
        EXPECT_EQ(variants.size(), 4u);
    }
    // The PVR files are in the rest archive too.
    EXPECT_NE(kztest::runOutput("unzip -l " + kztest::shellQuote(std::string(KZ_CITY_DATA) + "/_pack/rest.pak")).find("city_lightmap03.pvr"),
              std::string::npos);
}

// The files open through the game file system: inside "rest.pak" (the lightmap's variants as
// well) and under a name in other letters' case, with the file's texels.
TEST_F(StreamTextures, FilesOpenThroughTheGameFileSystem) {
    const std::string pack = std::string(KZ_CITY_DATA) + "/_pack";
    RefPtr<CGameFileSystem> files(new CGameFileSystem(nullptr));
    ASSERT_TRUE(files->addFolderFileArchive(pack.c_str(), false, false));
    ASSERT_TRUE(addRestArchive(files.get()));
    // From here on the folders in the requests are names inside the game file system, not paths on
    // the disk.
    manager_->SetFileSystem(files.get());
    GetPerformanceProfile()->loResMipMapToSkip = 2;
    const struct Case {
        const char* folder;
        const char* name;
        const char* file;  // in the PC pack
        bool lightmap;
    } cases[] = {
        {"rest.pak", "city_atlas.pvr", "city_atlas.pvr", false},
        {"./rest.pak", "city_lightmap.pvr", "city_lightmap.pvr", true},
        {"_packPc", "City_Atlas.PVR", "city_atlas.pvr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
        // Two cases ask for the same atlas by different routes; without the Clear an entry from an
        // earlier case could answer and the route would go untested.
        manager_->Clear();
        RefPtr<ITexture> low = manager_->request(c.folder, driver_.get(), c.name, c.lightmap);
        ASSERT_TRUE(low);
        // An ASSERT, because the comparison below reads 32 × 32 × 4 bytes from the copy's first
        // level.
        ASSERT_EQ(low->getWidth(), 32u);
        const std::vector<uint8_t> file = kztest::readFile(pack + "/_packPc/" + c.file);
        // Skip 2 passes the levels of 128 and 64 texels: 52 + (16384 + 4096) × 4 = 81972, where
        // the level of 32 texels starts in the loose file that serves as reference.
        const size_t at = 52 + (128 * 128 + 64 * 64) * 4;
        ASSERT_GE(file.size(), at + 32 * 32 * 4);
        EXPECT_EQ(std::memcmp(low->getClientDataPointer(0, 0), file.data() + at, 32 * 32 * 4), 0);
        if (c.lightmap) {
            CStreamTexture* t = manager_->findByTexture(low.get());
            ASSERT_NE(t, nullptr);
            std::set<ITexture*> variants;
            for (int32_t v = 0; v < 4; ++v) variants.insert(t->getVariant(v).get());
            EXPECT_EQ(variants.size(), 4u) << "the variants are found in the archive too";
        }
    }
}
#endif

} // namespace
