/*
 * Exercises the texture manager against a recording driver: how it names, indexes, releases and
 * purges textures, makes placeholders and colour keys, picks image loaders and turns images into
 * textures. The fixture is built anew for each test, so indices and counts start from zero.
 * Results are read from the manager's tables, from the bytes of a texture's client data, from
 * captured log lines, and from the driver's record of binds, releases and destroyed textures. The
 * table holds a reference of its own, so many tests let go of theirs on purpose and then look at
 * what is left. Two tests make their PNG input by running /usr/bin/convert and stop early if that
 * fails.
 */
#include "quarra/io/CAttributes.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/IImageLoader.h"
#include "quarra/video/ITexture.h"

#include "../core/EngineTestSupport.h"
#include "RecordingLogger.h"
#include "TestSupport.h"
#include "TextureTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace quarra;
using namespace texturetest;
using video::EPixelFormat;

namespace {

// The order of the members matters: the engine is constructed before the driver and destroyed
// after it, and the manager's initialiser reads the driver, so it has to come last.
class TextureManagerTest : public testing::Test {
protected:
    kztest::ScopedEngine engine;
    RefPtr<TextureDriver> driver{new TextureDriver()};
    // A plain pointer to the driver's own manager. It holds no reference and must not be used once
    // the driver is gone.
    CTextureManager* manager = driver->getTextureManager();
};

// Reads pixel i of a format with four bytes per pixel, counted from the start of the client data,
// so i = 3 reads bytes 12 to 15. The copy through memcpy avoids any demand on alignment. The word
// comes out in the byte order of the host, and the texture must have client data.
uint32_t pixel32(const ITexture* texture, uint32_t i) {
    uint32_t p;
    std::memcpy(&p, static_cast<const uint8_t*>(texture->getClientData()) + 4 * i, 4);
    return p;
}

// The counterpart for formats with two bytes per pixel: i = 2 reads bytes 4 and 5.
uint16_t pixel16(const ITexture* texture, uint32_t i) {
    uint16_t p;
    std::memcpy(&p, static_cast<const uint8_t*>(texture->getClientData()) + 2 * i, 2);
    return p;
}

// --- names and the tables ----------------------------------------------------------------------

TEST_F(TextureManagerTest, TakenNamesGetLettersWithACarry) {
    // Holding each texture keeps its name taken. Without these references the textures would leave
    // the table and "tex" would be free again on the next turn.
    std::vector<RefPtr<ITexture>> held;
    for (int i = 0; i < 80; ++i) {
        held.push_back(manager->addTexture("tex", desc2D(4, 4)));
        ASSERT_TRUE(held.back()) << i;
    }
    // The last letter runs from A to Z. Going past Z turns it back to A, advances the letter
    // before it and also appends another A: "Z" becomes "AA", "AZ" becomes "BAA" and "BAZ" becomes
    // "BBAA". So the suffix grows by one letter at every carry, after 26 names, and the entries
    // sit on both sides of the first three carries.
    const std::pair<int, const char*> expected[] = {{0, "tex"},    {1, "texA"},   {2, "texB"},   {26, "texZ"},
                                                    {27, "texAA"}, {52, "texAZ"}, {53, "texBAA"}, {78, "texBAZ"},
                                                    {79, "texBBAA"}};
    for (const auto& [i, name] : expected) EXPECT_EQ(held[i]->getName(), name) << i;
    EXPECT_EQ(manager->getTextureCount(), 80u);

    kztest::ScopedLogger log;
    // With the last argument true a taken name is an error and gets no suffix, so nothing is added
    // and the count stays at 80.
    EXPECT_FALSE(manager->addTexture("tex", desc2D(4, 4), true));
    EXPECT_TRUE(log->contains("adding texture tex: name exists already", 1));
    EXPECT_EQ(manager->getTextureCount(), 80u);
    EngineString unique;
    // The same strict mode accepts a free name and hands it back unchanged.
    EXPECT_TRUE(manager->makeUniqueName("fresh", true, unique));
    EXPECT_EQ(unique, "fresh");
}

TEST_F(TextureManagerTest, UniqueNamesStopAt1015Characters) {
    // A name of 1015 characters is accepted while it is free, but leaves no room for a suffix
    // letter, so the second request for it fails.
    const std::string longest(1015, 'n');
    RefPtr<ITexture> first = manager->addTexture(longest.c_str(), desc2D(4, 4));
    ASSERT_TRUE(first);
    {
        kztest::ScopedLogger log;
        EXPECT_FALSE(manager->addTexture(longest.c_str(), desc2D(4, 4)));
        EXPECT_TRUE(log->contains("adding texture " + longest + ": Could not generate a unique name", 3));
    }
    // One character less leaves room for exactly one letter: 1014 + 1 = 1015.
    const std::string shorter(1014, 's');
    RefPtr<ITexture> a = manager->addTexture(shorter.c_str(), desc2D(4, 4));
    RefPtr<ITexture> b = manager->addTexture(shorter.c_str(), desc2D(4, 4));
    ASSERT_TRUE(b);
    EXPECT_EQ(std::string(b->getName().c_str()), shorter + "A");
}

TEST_F(TextureManagerTest, AReleasedTexturesIndexReadsEmptyAndIsReused) {
    // The three textures take indices 0, 1 and 2. The middle one is released below, so that the
    // free index lies between two used ones.
    RefPtr<ITexture> a = manager->addTexture("a", desc2D(4, 4, video::EPF_R5G6B5));
    RefPtr<ITexture> b = manager->addTexture("b", desc2D(4, 4, video::EPF_R5G6B5));
    RefPtr<ITexture> c = manager->addTexture("c", desc2D(4, 4));
    ASSERT_EQ(b->getId(), 1);
    // The entry gets a file name and has a known source format, so the empty readings after the
    // release show that both were cleared.
    manager->setTextureFileName(1, "tex/b.png");
    EXPECT_STREQ(manager->getTextureFileName(1), "tex/b.png");
    EXPECT_EQ(manager->getTextureFileName(0), nullptr) << "no file name";
    EXPECT_EQ(manager->getTextureSourcePixelFormat(1), video::EPF_R5G6B5);

    // Letting go of the last reference outside the table is enough to unregister the texture; no
    // call to the manager is needed.
    b = nullptr;
    EXPECT_EQ(manager->getTextureFileName(1), nullptr);
    EXPECT_EQ(manager->getTextureSourcePixelFormat(1), video::EPF_UNKNOWN);
    EXPECT_EQ(manager->getTextureByIndex(1), nullptr);
    EXPECT_EQ(manager->getTexture(nullptr, "b"), nullptr);
    RefPtr<ITexture> d = manager->addTexture("d", desc2D(4, 4));
    EXPECT_EQ(d->getId(), 1) << "the lowest free index";
    // Indices 0, 1 and 2 are in use again, so the next texture is put at the end.
    RefPtr<ITexture> e = manager->addTexture("e", desc2D(4, 4));
    EXPECT_EQ(e->getId(), 3);
    EXPECT_EQ(manager->getTexture(nullptr, "e"), e);
    EXPECT_EQ(manager->getTexture("e"), e) << "the file name stands for the name";
}

TEST_F(TextureManagerTest, DropTextureTellsWhetherOnlyTheTableAndTheCallerHeldIt) {
    RefPtr<ITexture> alone = manager->addTexture("alone", desc2D(4, 4));
    // The call takes the caller's pointer by reference and clears it. Here nobody else holds the
    // texture, so it also leaves the table.
    EXPECT_TRUE(manager->dropTexture(alone));
    EXPECT_EQ(alone, nullptr);
    EXPECT_EQ(manager->getTextureCount(), 0u);

    RefPtr<ITexture> shared = manager->addTexture("shared", desc2D(4, 4));
    RefPtr<ITexture> other = shared;
    // The second holder keeps the texture registered, hence false and a count of 1. The caller's
    // pointer is given up all the same, which is why the next call finds nothing to drop.
    EXPECT_FALSE(manager->dropTexture(shared));
    EXPECT_EQ(manager->getTextureCount(), 1u);
    EXPECT_FALSE(manager->dropTexture(shared)) << "nothing to drop";
}

TEST_F(TextureManagerTest, RemovalLeavesHeldTexturesAloneUnlessForced) {
    RefPtr<ITexture> held = manager->addTexture("held", desc2D(4, 4));
    RefPtr<ITexture> other = manager->addTexture("other", desc2D(4, 4));
    // Without force, a texture held outside the table is refused by all three ways of removal: by
    // pointer, by index and by purge.
    EXPECT_FALSE(manager->removeTexture(held.get()));
    EXPECT_FALSE(manager->removeEntry(held->getId(), false));
    // Force does not help where there is no entry: index 500 was never given out.
    EXPECT_FALSE(manager->removeEntry(500, true));
    EXPECT_EQ(manager->purgeUnreferencedTextures(false), 0u);
    // Forcing takes both textures out of the table, while the references here keep the objects
    // alive. An unregistered texture reports the id 0xFFFF.
    EXPECT_EQ(manager->purgeUnreferencedTextures(true), 2u);
    EXPECT_EQ(manager->getTextureCount(), 0u);
    EXPECT_EQ(held->getId(), 0xFFFF) << "unregistered, still alive";
    held = nullptr;
    // One, not two: the other texture is still held by its own pointer.
    EXPECT_EQ(driver->destroyed, 1);
}

TEST_F(TextureManagerTest, RemoveAllCountsACompanionThatGoesWithItsTexture) {
    RefPtr<ITexture> colour = manager->addTexture("ui/button", desc2D(4, 4));
    RefPtr<ITexture> alpha = manager->addTexture("ui/button-alpha", desc2D(4, 4));
    RefPtr<ITexture> held = manager->addTexture("ui/held", desc2D(4, 4));
    // From here the colour texture holds the alpha texture, so clearing the local pointer leaves
    // alpha with two holders: its companion and the table.
    ASSERT_TRUE(colour->setAlphaTexture(alpha.get(), 0));
    alpha = nullptr;
    // A reference through the counted base does not know the texture's release rule: the
    // texture is left to the table alone.
    RefPtr<IRefCounted> generic(colour.get());
    colour = nullptr;
    generic = nullptr;
    ASSERT_EQ(manager->getTextureCount(), 3u);

    // Removing the colour texture also releases its alpha texture, which then leaves the table
    // too. It still has to be counted, or the result would be 2. Two objects are destroyed; the
    // third is unregistered but lives on through the local pointer.
    EXPECT_EQ(manager->removeAllTextures(), 3u);
    EXPECT_EQ(manager->getTextureCount(), 0u);
    EXPECT_EQ(driver->destroyed, 2);
    EXPECT_EQ(held->getId(), 0xFFFF);
}

TEST_F(TextureManagerTest, NewTexturesTakeUsageAndMipmapsFromFlagsAndOptions) {
    EXPECT_EQ(manager->Flags, 0x42u);
    // The mipmap chain of an 8x8 texture has the sizes 8, 4, 2 and 1, which makes four levels.
    RefPtr<ITexture> plain = manager->addTexture(8, 8, "plain", video::EPF_A8R8G8B8);
    EXPECT_EQ(plain->getUsage(), uint32_t(ETU_STATIC));
    EXPECT_EQ(plain->getMipCount(), 4u) << "the driver creates mipmaps by default";
    manager->Flags |= ETMF_DYNAMIC_USAGE;
    EXPECT_EQ(manager->addTexture(8, 8, "dynamic", video::EPF_A8R8G8B8)->getUsage(), uint32_t(ETU_DYNAMIC));
    // The dynamic flag is still set here, so this also shows that system usage wins when both are
    // given.
    manager->Flags |= ETMF_SYSTEM_USAGE;
    EXPECT_EQ(manager->addTexture(8, 8, "system", video::EPF_A8R8G8B8)->getUsage(), uint32_t(ETU_SYSTEM));
    driver->setOption(EVDO_CREATE_MIPMAPS, false);
    EXPECT_EQ(manager->addTexture(8, 8, "flat", video::EPF_A8R8G8B8)->getMipCount(), 1u);

    kztest::ScopedLogger log;
    // A width of zero makes the description invalid. The lookup that follows makes sure that the
    // refused name did not stay behind in the table.
    EXPECT_FALSE(manager->addTexture(0, 8, "empty", video::EPF_A8R8G8B8));
    EXPECT_EQ(manager->getTexture(nullptr, "empty"), nullptr) << "a refused description registers nothing";
}

TEST_F(TextureManagerTest, GpuCopiesGoForLowMemoryTexturesAndForAll) {
    STextureDesc listed = desc2D(4, 4);
    listed.DiscardOnLowMemory = true;
    RefPtr<ITexture> discardable = manager->addTexture("discardable", listed);
    RefPtr<ITexture> kept = manager->addTexture("kept", desc2D(4, 4));
    // Both textures are marked as bound, so the empty release list of the second one means that it
    // was passed over, not that it had nothing to release.
    recording(discardable.get())->markBound();
    recording(kept.get())->markBound();

    manager->discardLowMemoryTextures();
    EXPECT_EQ(recording(discardable.get())->log.releases, std::vector<uint32_t>{0x6});
    EXPECT_TRUE(recording(kept.get())->log.releases.empty());

    // Marked again because the first pass has already released this texture. The second release
    // brings its list to two entries, while the other texture gets its first.
    recording(discardable.get())->markBound();
    manager->unbindAllTextures();
    EXPECT_EQ(recording(kept.get())->log.releases, std::vector<uint32_t>{0x6});
    EXPECT_EQ(recording(discardable.get())->log.releases.size(), 2u);

    // The low-memory list holds its texture: releasing the caller's reference keeps it.
    discardable = nullptr;
    EXPECT_TRUE(manager->getTexture(nullptr, "discardable"));
}

TEST_F(TextureManagerTest, ATextureAttributeReadsTheFileAndTheName) {
    // Made by the driver directly, so the manager does not know the texture until it is registered
    // with its source format and file name. The source format is kept apart from the texture's
    // own.
    RefPtr<ITexture> loaded = driver->createTexture("rock", desc2D(4, 4));
    ASSERT_TRUE(manager->registerLoadedTexture(loaded.get(), video::EPF_R8G8B8, "tex/rock.png"));
    EXPECT_EQ(manager->getTextureSourcePixelFormat(loaded->getId()), video::EPF_R8G8B8);
    RefPtr<ITexture> made = manager->addTexture("made", desc2D(4, 4));
    RefPtr<CAttributes> a(new CAttributes(driver.get()));
    a->addTexture("loaded", loaded.get());
    a->addTexture("made", made.get());
    // The text form is the file name, a semicolon and the texture name, with "<null>" standing for
    // a missing file name.
    EXPECT_EQ(a->getString("loaded"), "tex/rock.png;rock");
    EXPECT_EQ(a->getString("made"), "<null>;made");
    // Setting the text looks the texture up again, so the attribute called "made" now refers to
    // the loaded texture. The attribute's own name plays no part in the lookup.
    a->setString("made", "tex/rock.png;rock");
    EXPECT_EQ(a->getTexture("made"), loaded);
}

// --- placeholders ------------------------------------------------------------------------------

TEST_F(TextureManagerTest, BuiltInTexturesAreMadeOnceInTheirColours) {
    RefPtr<ITexture> notFound = manager->getBuiltInTexture(EBIT_NOT_FOUND, ETT_2D);
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->getName(), "quarra::texture-not-found-2d");
    EXPECT_EQ(notFound->getPixelFormat(), video::EPF_R8G8B8A8);
    EXPECT_EQ(pixel32(notFound.get(), 0), color(255, 0, 128, 255).toWord());
    EXPECT_EQ(notFound->getMinFilter(), ETFT_NEAREST);
    EXPECT_EQ(notFound->getMagFilter(), ETFT_NEAREST);
    // The second request returns the same object instead of making another.
    EXPECT_EQ(manager->getBuiltInTexture(EBIT_NOT_FOUND, ETT_2D), notFound);

    RefPtr<ITexture> cube = manager->getBuiltInTexture(EBIT_NOT_FOUND, ETT_CUBE_MAP);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->getName(), "quarra::texture-not-found-cube-map");
    // Each face is mapped on its own and unmapped before the next one. The pixel is copied out
    // first, since the mapped pointer must not be used after unmap.
    for (uint32_t face = 0; face < 6; ++face) {
        uint32_t p;
        std::memcpy(&p, cube->map(ETA_READ, face, 0), 4);
        cube->unmap();
        EXPECT_EQ(p, color(255, 0, 128, 255).toWord()) << face;
    }
    RefPtr<ITexture> failed = manager->getBuiltInTexture(EBIT_BIND_FAILED, ETT_2D);
    EXPECT_EQ(failed->getName(), "quarra::texture-bind-failed-2d");
    EXPECT_EQ(pixel32(failed.get(), 0), color(55, 215, 55, 255).toWord());

    // EBIT_COUNT is not a placeholder itself, so asking for it gives null.
    EXPECT_EQ(manager->getBuiltInTexture(EBIT_COUNT, ETT_2D), nullptr);
    kztest::ScopedLogger log;
    // Sets a known level before a request that cannot be met, so that a level changed during the
    // attempt and not put back would show up.
    log->setLogLevel(1);
    EXPECT_EQ(manager->getBuiltInTexture(EBIT_NOT_FOUND, ETT_SHADOW_CUBE), nullptr) << "type not supported";
    EXPECT_EQ(log->getLogLevel(), 1) << "the log level comes back";
}

// --- colour keys -------------------------------------------------------------------------------

TEST_F(TextureManagerTest, ColorKeysMakeMatchingPixelsTransparentAndTheRestOpaque) {
    {
        RefPtr<ITexture> texture = manager->addTexture("rgba", desc2D(2, 1, video::EPF_R8G8B8A8));
        auto* p = static_cast<uint8_t*>(texture->map(ETA_WRITE, 0, 0));
        // Fills both pixels with the value of the key used below. They would match, so the refusal
        // comes from the format alone, and the pixels must stay as they were.
        std::memset(p, 7, 8);
        texture->unmap();
        kztest::ScopedLogger log;
        EXPECT_FALSE(manager->makeColorKeyTexture(texture.get(), color(7, 7, 7, 7)));
        EXPECT_TRUE(log->contains("Error: Unsupported texture color format for making color key channel.", 3));
        EXPECT_EQ(pixel32(texture.get(), 0), 0x07070707u);
    }
    {
        // Bytes A, R, G, B.
        RefPtr<ITexture> texture = manager->addTexture("argb", desc2D(3, 1, video::EPF_A8R8G8B8));
        // Pixels one and three match the key 10, 20, 30 although their alpha differs, since alpha
        // is not compared; they become all zero. The second pixel differs by one in blue and keeps
        // its colour, while its alpha goes from 0x40 to 0xFF.
        const uint8_t pixels[12] = {0x00, 10, 20, 30, 0x40, 10, 20, 31, 0xFF, 10, 20, 30};
        std::memcpy(texture->map(ETA_WRITE, 0, 0), pixels, sizeof pixels);
        texture->unmap();
        EXPECT_TRUE(manager->makeColorKeyTexture(texture.get(), color(10, 20, 30, 0)));
        const uint8_t keyed[12] = {0, 0, 0, 0, 0xFF, 10, 20, 31, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(texture->getClientData(), keyed, sizeof keyed), 0);
        EXPECT_FALSE(texture->isMapped());
    }
    {
        RefPtr<ITexture> texture = manager->addTexture("1555", desc2D(3, 1, video::EPF_A1R5G5B5));
        // The key reduces to 0xFF >> 3 = 31, 0x07 >> 3 = 0 and 0x0F >> 3 = 1, which packs to
        // 0x7C01. The first and third pixels match with the alpha bit clear and set, and become 0.
        // The second has blue 2, so it keeps its colour and gains the alpha bit: 0x7C02 becomes
        // 0xFC02.
        const uint16_t pixels[3] = {0x7C01, 0x7C02, 0xFC01};
        std::memcpy(texture->map(ETA_WRITE, 0, 0), pixels, sizeof pixels);
        texture->unmap();
        // Only the top five bits of each byte count.
        EXPECT_TRUE(manager->makeColorKeyTexture(texture.get(), color(0xFF, 0x07, 0x0F, 0)));
        EXPECT_EQ(pixel16(texture.get(), 0), 0u);
        EXPECT_EQ(pixel16(texture.get(), 1), 0xFC02u);
        EXPECT_EQ(pixel16(texture.get(), 2), 0u);
    }
    {
        RefPtr<ITexture> texture = manager->addTexture("picked", desc2D(2, 2, video::EPF_A8R8G8B8));
        // The key is picked from the pixel at (1, 0), whose colour is 0, 0, 2. The pixel at (0, 1)
        // has the same colour with another alpha and is cleared as well; the other two stay
        // opaque.
        const uint8_t pixels[16] = {0xFF, 0, 0, 1, 0x00, 0, 0, 2, 0xFF, 0, 0, 2, 0xFF, 0, 0, 3};
        std::memcpy(texture->map(ETA_WRITE, 0, 0), pixels, sizeof pixels);
        texture->unmap();
        // The texture is two pixels wide, so x may be 0 or 1.
        EXPECT_FALSE(manager->makeColorKeyTexture(texture.get(), vector2di(2, 0))) << "outside the texture";
        EXPECT_TRUE(manager->makeColorKeyTexture(texture.get(), vector2di(1, 0)));
        const uint8_t keyed[16] = {0xFF, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 3};
        EXPECT_EQ(std::memcmp(texture->getClientData(), keyed, sizeof keyed), 0);
    }
}

// --- images ------------------------------------------------------------------------------------

// Recognises files that begin with its magic or names that end in its extension, and records
// the position it was asked at.
class RecordingLoader : public IImageLoader {
public:
    // The magic must be four characters long, because exactly four bytes are compared with it.
    // With images false the loader still recognises files but says that it cannot make images.
    RecordingLoader(std::string magic, std::string extension, bool images = true)
        : magic_(std::move(magic)), extension_(std::move(extension)), images_(images) {}

    bool isALoadableFileExtension(const char* fileName) const override {
        const std::string name(fileName);
        // The length is checked first because the subtraction would wrap around for a name shorter
        // than the extension, and compare would throw.
        return name.size() >= extension_.size() && name.compare(name.size() - extension_.size(), extension_.size(),
                                                                extension_) == 0;
    }
    bool isALoadableFileFormat(IReadFile* file) const override {
        // The position is recorded before the read moves it. The loader does not move back, so
        // putting the position right before the next loader is asked falls to the caller.
        positions.push_back(file->getPos());
        char head[4] = {};
        // A file with fewer than four bytes left is not recognised.
        return file->read(head, 4) == 4 && std::string(head, 4) == magic_;
    }
    // Ignores the content and returns a 1x1 image; what counts is the position at which it was
    // called.
    RefPtr<CImage> loadImage(IReadFile* file) const override {
        loadedAt.push_back(file->getPos());
        return RefPtr<CImage>(new CImage(video::EPF_A8, 1, 1));
    }
    bool canLoadImages() const override { return images_; }

    // Mutable because the loader interface is const and the calls still have to be recorded.
    mutable std::vector<int32_t> positions;
    mutable std::vector<int32_t> loadedAt;

private:
    std::string magic_, extension_;
    bool images_;
};

TEST_F(TextureManagerTest, LoadersAreChosenByContentBeforeTheirNames) {
    RefPtr<RecordingLoader> one(new RecordingLoader("ONE!", ".one"));
    RefPtr<RecordingLoader> two(new RecordingLoader("TWO!", ".two"));
    manager->getImageLoaders() = {one, two};
    auto file = [](const char* content, const char* name) {
        RefPtr<IReadFile> f = createMemoryReadFile(content, int32_t(std::strlen(content)), name, false);
        // Starting at position 1 tells a restored position from a plain rewind to 0. Each content
        // begins with a filler byte, so the magic is found from position 1 only.
        f->seek(1);
        return f;
    };

    // The name points to the first loader and the content to the second.
    RefPtr<IReadFile> byContent = file("xTWO!", "picture.one");
    EXPECT_EQ(manager->chooseLoader(byContent.get(), true), two.get()) << "content wins over the name";
    EXPECT_EQ(byContent->getPos(), 1) << "position restored";
    EXPECT_EQ(one->positions, std::vector<int32_t>{1});
    // The first loader has read four bytes and left the file at 5, so seeing 1 here shows that the
    // position was put back between the two.
    EXPECT_EQ(two->positions, std::vector<int32_t>{1}) << "the second loader asked at the same position";

    // No loader knows this content, so the choice falls back to the extension. The chosen loader
    // must again start at position 1.
    RefPtr<IReadFile> byName = file("x????", "picture.one");
    EXPECT_TRUE(manager->createImageFromReadFile(byName.get()));
    EXPECT_EQ(one->loadedAt, std::vector<int32_t>{1});

    kztest::ScopedLogger log;
    RefPtr<IReadFile> unknown = file("x????", "picture.bin");
    EXPECT_EQ(manager->createImageFromReadFile(unknown.get()), nullptr);
    EXPECT_TRUE(log->contains("loading picture.bin: no available loader", 3));

    // A loader that cannot make images is passed over when an image is wanted.
    RefPtr<RecordingLoader> direct(new RecordingLoader("TWO!", ".two", false));
    // Both loaders match by content and the one that cannot make images comes first. Wanting an
    // image skips it; otherwise the order of the list decides.
    manager->getImageLoaders() = {direct, two};
    RefPtr<IReadFile> both = file("xTWO!", "picture.two");
    EXPECT_EQ(manager->chooseLoader(both.get(), true), two.get());
    EXPECT_EQ(manager->chooseLoader(both.get(), false), direct.get());
}

TEST_F(TextureManagerTest, ImagesFromFilesUseTheEnginesLoaders) {
    kztest::TempDir dir;
    const std::string png = dir.file("red.png");
    ASSERT_EQ(kztest::run("/usr/bin/convert -size 4x2 xc:red " + png + " 2>/dev/null"), 0);
    RefPtr<CKzfFileSystem> fs(new CKzfFileSystem(nullptr));
    // A separate manager, built with a file system of its own, so that it opens real files and has
    // the engine's loaders in place of the recording ones.
    CTextureManager own(driver.get(), fs.get());
    ASSERT_EQ(own.getImageLoaders().size(), 6u);
    EXPECT_EQ(own.getImageWriters().size(), 5u);

    RefPtr<CImage> image = own.createImageFromFile(png.c_str());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 4u);
    EXPECT_EQ(image->getHeight(), 2u);
    // The last pixel of the 4x2 image, so a wrong row length or a truncated decode would be
    // noticed.
    EXPECT_EQ(image->getPixel(3, 1), color(255, 0, 0, 255));

    kztest::ScopedLogger log;
    const std::string missing = dir.file("missing.png");
    EXPECT_EQ(own.createImageFromFile(missing.c_str()), nullptr);
    bool reported = false;
    // The lines are searched by hand because the file name is in the hint of a line and not in its
    // text. Text, hint and level must all match on the same line.
    for (const auto& line : log->lines())
        reported |= line.text == "Could not open file of image" && line.hint == missing && line.level == 2;
    EXPECT_TRUE(reported);
}

// A driver that stores RGB images as ARGB, as a GPU without 24-bit textures would.
class WideningDriver : public TextureDriver {
public:
    // The texture can come back in another format than the one asked for, so the manager has to
    // compare the image with the texture it really got. Other formats pass through unchanged.
    RefPtr<ITexture> createTextureImpl(const char* name, const STextureDesc& desc) override {
        STextureDesc wide = desc;
        if (wide.PixelFormat == video::EPF_R8G8B8) wide.PixelFormat = video::EPF_A8R8G8B8;
        return TextureDriver::createTextureImpl(name, wide);
    }
};

TEST_F(TextureManagerTest, AnImageBufferIsUploadedInPlaceWhenNothingNeedsConverting) {
    RefPtr<CImage> image(new CImage(video::EPF_A8R8G8B8, 8, 8));
    kztest::ScopedLogger log;
    RefPtr<ITexture> texture = manager->addTextureFromImage("shared", image.get());
    ASSERT_TRUE(texture);
    RecordingTexture* t = recording(texture.get());
    EXPECT_EQ(texture->getMipCount(), 4u);
    ASSERT_EQ(t->log.binds.size(), 1u);
    // The same address shows that no copy was made for the upload. Afterwards the texture must
    // have no client data, or it would point into a buffer that belongs to the image.
    EXPECT_EQ(t->log.binds[0].clientData, image->getData()) << "the image's own buffer";
    EXPECT_EQ(t->log.binds[0].flags, 0x3u) << "release client data, passed to the driver";
    EXPECT_EQ(texture->getClientData(), nullptr);
    EXPECT_TRUE(texture->isComplete());
    EXPECT_EQ(manager->getTextureSourcePixelFormat(texture->getId()), video::EPF_A8R8G8B8);
    // An empty log means that neither the conversion nor the repacking message was written.
    EXPECT_TRUE(log->lines().empty());
    EXPECT_EQ(manager->addTextureFromImage("none", nullptr), nullptr);
}

TEST_F(TextureManagerTest, AnImageBufferThatWasNotUploadedIsCopied) {
    // With this driver the client data stay after loading. They cannot go on pointing into the
    // image, so the texture needs a copy that it owns.
    RefPtr<IVideoDriver> nullDriver = createNullDriver(nullptr);
    RefPtr<CImage> image(new CImage(video::EPF_R8G8B8A8, 2, 2));
    image->fill(color(1, 2, 3, 4));
    RefPtr<ITexture> texture = nullDriver->getTextureManager()->addTextureFromImage("kept", image.get());
    ASSERT_TRUE(texture);
    ASSERT_TRUE(texture->getClientData());
    EXPECT_NE(texture->getClientData(), image->getData());
    EXPECT_TRUE(texture->getFlags() & ETF_OWNS_CLIENT_DATA);
    // Releasing the image before reading the last pixel shows that the texture no longer depends
    // on the image's buffer.
    image = nullptr;
    EXPECT_EQ(pixel32(texture.get(), 3), color(1, 2, 3, 4).toWord());
}

TEST_F(TextureManagerTest, ImagesInOtherFormatsOrLayoutsAreConvertedLevelByLevel) {
    {
        RefPtr<WideningDriver> widening(new WideningDriver());
        RefPtr<CImage> image(new CImage(video::EPF_R8G8B8, 2, 1));
        image->setPixel(0, 0, color(10, 20, 30, 255));
        image->setPixel(1, 0, color(40, 50, 60, 255));
        // Client data stay after the upload, to be looked at.
        widening->getTextureManager()->Flags |= ETMF_KEEP_CLIENT_DATA;
        kztest::ScopedLogger log;
        RefPtr<ITexture> texture = widening->getTextureManager()->addTextureFromImage("conv", image.get());
        ASSERT_TRUE(texture);
        EXPECT_TRUE(log->contains("adding texture conv: slow path pixel format conversion from R8G8B8 to A8R8G8B8", 2));
        // The in-place upload above had 0x3. The bit for releasing client data is missing here
        // because the manager was told to keep them.
        EXPECT_EQ(recording(texture.get())->log.binds.at(0).flags, 0x2u);
        ASSERT_TRUE(texture->getClientData());
        // Three bytes per pixel become four, with an opaque alpha in front: 10, 20, 30 turns into
        // 0xFF, 10, 20, 30.
        const uint8_t argb[8] = {0xFF, 10, 20, 30, 0xFF, 40, 50, 60};
        EXPECT_EQ(std::memcmp(texture->getClientData(), argb, sizeof argb), 0);
        // The manager remembers the format of the image, not the one that the driver stored.
        EXPECT_EQ(widening->getTextureManager()->getTextureSourcePixelFormat(texture->getId()), video::EPF_R8G8B8);
    }
    // An image with its whole chain fills every level; without upload on load nothing is shared.
    manager->Flags = ETMF_USE_STORED_MIPMAPS;
    RefPtr<CImage> chain(new CImage(video::EPF_A8, 4, 4, true));
    // The image counts the levels below the base, 2x2 and 1x1, while the texture counts the base
    // too and reports 3.
    ASSERT_EQ(chain->getMipLevelCount(), 2u);
    kztest::ScopedLogger log;
    RefPtr<ITexture> texture = manager->addTextureFromImage("chain", chain.get());
    ASSERT_TRUE(texture);
    EXPECT_TRUE(log->contains("adding texture chain: repacking", 2));
    EXPECT_TRUE(recording(texture.get())->log.binds.empty()) << "no upload on load";
    ASSERT_EQ(texture->getMipCount(), 3u);
    for (uint32_t level = 0; level < 3; ++level) {
        // The size of a level is the distance to the next offset. For the last level this asks for
        // offset 3, which marks the end of the data.
        const uint32_t bytes = texture->getLevelOffset(level + 1) - texture->getLevelOffset(level);
        EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(texture->getClientData()) + texture->getLevelOffset(level),
                              chain->getMipLevelData(level), bytes),
                  0)
            << level;
    }
}

TEST_F(TextureManagerTest, LayoutOverridesOfImagesAreRefusedWithTheirReasons) {
    // One image and one requested layout, with the layout that the texture should end up with. A
    // null message means that the request is accepted.
    struct Case {
        video::EPixelFormat format;
        bool mipmaps;
        uint32_t layout;
        uint32_t expectedLayout;
        const char* message;
    };
    // A refused request falls back to linear, except for the PVRTC image, which falls back to
    // swizzled. Uniform pitch is accepted for an image without mipmaps and refused with them, and
    // 255 stands for a value that has no name.
    const Case cases[] = {
        {video::EPF_A8R8G8B8, false, ETL_LINEAR_UNIFORM_PITCH, ETL_LINEAR_UNIFORM_PITCH, nullptr},
        {video::EPF_A8R8G8B8, true, ETL_LINEAR_UNIFORM_PITCH, ETL_LINEAR,
         "adding texture t: ignoring layout override Linear Uniform Pitch (not supported when creating textures "
         "from images with mipmaps)"},
        {video::EPF_COMPRESSED_RGBA_PVRTC_4BPP, false, ETL_TILED_32, ETL_SWIZZLED,
         "adding texture t: ignore layout override Tiled 32 (not supported when creating textures from images in "
         "some PVRTC format)"},
        {video::EPF_COMPRESSED_RGBA_PVRTC_4BPP, false, ETL_SWIZZLED, ETL_SWIZZLED, nullptr},
        {video::EPF_A8R8G8B8, false, ETL_SWIZZLED, ETL_LINEAR,
         "adding texture t: ignoring layout override Swizzled (not supported when creating textures from images)"},
        {video::EPF_A8R8G8B8, false, 255, ETL_LINEAR,
         "adding texture t: ignoring layout override unknown (not supported when creating textures from images)"},
    };
    for (const Case& c : cases) {
        RefPtr<CImage> image(new CImage(c.format, 8, 8, c.mipmaps));
        kztest::ScopedLogger log;
        RefPtr<ITexture> texture = manager->createTextureFromImage("t", image.get(), c.layout);
        ASSERT_TRUE(texture) << c.layout;
        EXPECT_EQ(texture->getLayout(), c.expectedLayout) << c.layout;
        if (c.message)
            EXPECT_TRUE(log->contains(c.message, 2)) << c.message;
        else
            EXPECT_FALSE(log->contains("layout override")) << c.layout;
    }
}

TEST_F(TextureManagerTest, AnImageReloadsIntoTheSameTexture) {
    RefPtr<ITexture> texture = manager->addTexture("reloaded", desc2D(2, 2));
    const uint16_t id = texture->getId();
    RefPtr<CImage> image(new CImage(video::EPF_A8R8G8B8, 4, 4));
    // Passing a texture as the last argument reloads it in place: the size changes from 2x2 to
    // 4x4, the same object comes back with its index and name, and the name given here has no
    // effect.
    EXPECT_EQ(manager->createTextureFromImage("ignored", image.get(), 0, texture.get()), texture);
    EXPECT_EQ(texture->getWidth(), 4u);
    EXPECT_EQ(texture->getId(), id);
    EXPECT_EQ(texture->getName(), "reloaded");
}

} // namespace

// The fixture can be used here because names from an unnamed namespace stay visible in the rest of
// the file.
TEST_F(TextureManagerTest, RenderTargetTexturesAndTexturesFromOpenedFilesAreRegistered) {
    // Turned off so that the render target is expected to have a single level.
    driver->setOption(EVDO_CREATE_MIPMAPS, false);
    RefPtr<ITexture> target = manager->addRenderTargetTexture(64, 32, "target", video::EPF_R8G8B8A8);
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->isRenderTarget());
    EXPECT_EQ(target->getWidth(), 64u);
    EXPECT_EQ(target->getMipCount(), 1u);
    EXPECT_EQ(manager->getTexture(nullptr, "target"), target);

    kztest::TempDir dir;
    const std::string png = dir.file("green.png");
    ASSERT_EQ(kztest::run("/usr/bin/convert -size 3x5 xc:lime " + png + " 2>/dev/null"), 0);
    const std::vector<uint8_t> bytes = kztest::readFile(png);
    RefPtr<IReadFile> file = createMemoryReadFile(bytes.data(), int32_t(bytes.size()), "bitmap_0x10", false);
    // This flag must not touch the name of a file that is already open: the texture is looked up
    // below under exactly the name given to the memory file.
    manager->Flags |= ETMF_ABSOLUTE_PATH_NAMES;
    RefPtr<ITexture> decoded = manager->getTextureFromReadFile(file.get());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->getWidth(), 3u);
    EXPECT_EQ(decoded->getHeight(), 5u);
    EXPECT_EQ(manager->getTexture(nullptr, "bitmap_0x10"), decoded) << "the file's own name, not an absolute path";
    // True because the table and this pointer are the sole holders, so the texture leaves the
    // table and the render target remains.
    EXPECT_TRUE(manager->dropTexture(decoded));
    EXPECT_EQ(manager->getTextureCount(), 1u) << "the render target's alone";

    // The remaining 13 bytes are zero. No loader accepts this content or the name "junk", so the
    // result is null, as it is for a null file.
    const uint8_t junk[16] = {1, 2, 3};
    RefPtr<IReadFile> bad = createMemoryReadFile(junk, 16, "junk", false);
    kztest::ScopedLogger log;
    EXPECT_EQ(manager->getTextureFromReadFile(bad.get()), nullptr);
    EXPECT_EQ(manager->getTextureFromReadFile(nullptr), nullptr);
}
