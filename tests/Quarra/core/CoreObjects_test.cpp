/*
 * Exercises small engine services one test at a time: engine strings, operating system
 * information, shader names, pooled records and the text form of a texture reference.
 * Reference-counted objects sit in RefPtr, which drops them when the test leaves its scope. The
 * texture test declares its ScopedEngine first, so the engine outlives the driver and the
 * textures, which are destroyed before it in reverse order.
 */
#include "quarra/core/COSInfo.h"
#include "quarra/core/EngineString.h"
#include "quarra/core/IShaderCode.h"
#include "quarra/core/RecordPools.h"
#include "quarra/core/TextureText.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/CNullDriver.h"

#include "EngineTestSupport.h"

#include "kzf/thread/SpinLock.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quarra;

TEST(EngineStrings, NarrowAndWideTextsOnTheEngineAllocator) {
    EngineString s("a text long enough to leave the small-string buffer behind");
    EngineString copy = s;
    copy += " and more";
    // The suffix has 9 characters; reading s.size() after the append also shows that the two
    // strings share no text.
    EXPECT_EQ(s.size() + 9, copy.size());
    EngineWString w(L"\U0001F600x");
    // U+1F600 lies above 0xFFFF, so a 16-bit wchar_t would need two units for it and the size
    // would be 3.
    ASSERT_EQ(w.size(), 2u) << "one 32-bit character each";
    EXPECT_EQ(static_cast<uint32_t>(w[0]), 0x1F600u);
}

TEST(OSInfo, VersionTextIsWidenedAndClockRateComesFromTheSystem) {
    RefPtr<COSInfo> info(new COSInfo("macosx - KZF\xE9"));
    // The byte 0xE9 is widened by value to U+00E9. Sign extension of a signed char would give
    // 0xFFFFFFE9 instead.
    EXPECT_EQ(info->getVersionText(), EngineWString(L"macosx - KZF\u00E9"));
    int32_t rate = 0;
    ASSERT_TRUE(info->getClockRate(&rate));
    EXPECT_EQ(rate, sysconf(_SC_CLK_TCK));
    // A null output pointer is accepted and still reports success.
    EXPECT_TRUE(info->getClockRate(nullptr));
    EXPECT_EQ(info->getTextFromClipboard(), nullptr);
    EXPECT_EQ(info->getSystemMemory(), 0);
    EXPECT_TRUE(RefPtr<COSInfo>(new COSInfo(nullptr))->getVersionText().empty());
}

namespace {
// The constructor is inherited, so the name handling under test is that of the base class.
struct TestShader : IShaderCode {
    using IShaderCode::IShaderCode;
    void serializeAttributes(CAttributes*) const override {}
    void deserializeAttributes(CAttributes*) override {}
};
} // namespace

TEST(ShaderCode, NameIsCopied) {
    char name[] = "skin.vsh";
    RefPtr<TestShader> shader(new TestShader(name));
    // If the shader kept just the pointer, this write would show up in its name.
    name[0] = 'X';
    EXPECT_EQ(shader->getName(), "skin.vsh");
    EXPECT_TRUE(RefPtr<TestShader>(new TestShader(nullptr))->getName().empty());
}

TEST(RecordPools, RecordsAreSizedFromTheNativeTypes) {
    EXPECT_EQ(getRecordPoolRecordSize(ERecordPool::Matrix), sizeof(matrix4));
    EXPECT_EQ(getRecordPoolRecordSize(ERecordPool::Box), sizeof(box3d));
    EXPECT_EQ(getRecordPoolRecordSize(ERecordPool::CullingRecord), sizeof(SCullingRecord));
}

TEST(RecordPools, HandOutInitialisedRecordsAndTakeThemBack) {
    std::vector<matrix4*> matrices;
    for (int i = 0; i < 100; ++i) {  // more than the first chunk
        matrix4* m = allocPooledMatrix();
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->getDefinitelyIdentityMatrix());
        m->setTranslation({float(i), 0, 0});
        matrices.push_back(m);
    }
    // Reading back after the last allocation shows that no two records overlap and that growing
    // the pool left earlier ones in place.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(matrices[i]->getTranslation().X, float(i));
    for (matrix4* m : matrices) freePooledMatrix(m);

    box3d* box = allocPooledBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isEmpty());
    freePooledBox(box);

    // Culling records and their lists stay until the pool goes at exit (the leak checker
    // would see a list left behind).
    SCullingRecord* parent = allocCullingRecord();
    SCullingRecord* child = allocCullingRecord();
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->kind, 0);
    parent->kind = 1;
    parent->subRecords.push_back(child);
    parent->subRecords.push_back(child);
    EXPECT_FALSE(getRecordPoolLock().IsLocked());
}

TEST(TextureText, FileAndTextureNamesBothWays) {
    kztest::ScopedEngine engine;
    RefPtr<IVideoDriver> driver = createNullDriver(nullptr);
    const STextureDesc desc;
    RefPtr<ITexture> fromFile = driver->getTextureManager()->addTexture("rock", desc);
    RefPtr<ITexture> generated = driver->getTextureManager()->addTexture("abc", desc);
    RefPtr<ITexture> unregistered = driver->createTexture("loose", desc);
    ASSERT_TRUE(fromFile && generated);
    // Just this texture gets a file name; the others print "<null>" before the separator.
    driver->getTextureManager()->setTextureFileName(fromFile->getId(), "tex/rock.png");

    EXPECT_EQ(textureToText(fromFile.get(), driver.get()), "tex/rock.png;rock");
    EXPECT_EQ(textureToText(generated.get(), driver.get()), "<null>;abc");
    EXPECT_EQ(textureToText(unregistered.get(), driver.get()), "<null>;loose");
    EXPECT_EQ(textureToText(nullptr, driver.get()), "");
    EXPECT_EQ(textureToText(fromFile.get(), nullptr), "");

    EXPECT_EQ(textToTexture("tex/rock.png;rock", driver.get()), fromFile);
    // Without ";" the whole text is both the file name and the texture name.
    EXPECT_EQ(textToTexture("abc", driver.get()), generated);
    // The parts are "whatever.png" and "abc;more"; cutting at both separators would wrongly find
    // "abc".
    EXPECT_EQ(textToTexture("whatever.png;abc;more", driver.get()), nullptr) << "split at the first ;";
    // With a separator present, "abc" counts as a file name and the texture name is empty, so
    // nothing matches.
    EXPECT_EQ(textToTexture("abc;", driver.get()), nullptr);
    EXPECT_EQ(textToTexture("", driver.get()), nullptr);
    EXPECT_EQ(textToTexture(nullptr, driver.get()), nullptr);
    EXPECT_EQ(textToTexture("abc", nullptr), nullptr);
}
