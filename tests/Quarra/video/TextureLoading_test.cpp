// Textures loaded from files through the texture manager: lookup keys, the loader choice,
// SPLIT and MULTI containers zipped by zip, the direct and through-image paths, proxies and
// loading tasks under a scripted memory policy, level skipping, early binds and reloads.
#include "quarra/io/IReadFile.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/video/CImage.h"
#include "quarra/video/IImageLoader.h"
#include "quarra/video/ITexture.h"

#include "RecordingLogger.h"
#include "TextureLoadingKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace quarra;
using namespace texturetest;
using namespace loadtest;
using imgtest::Bytes;
using namespace std::chrono_literals;

namespace {

// Common ground for the tests: a data folder, a driver with its texture manager and, on request, a
// scripted memory policy. Each test gets a fresh set, but the worker count is static state of
// CCpuTaskHandler and outlives a fixture, so SetUp checks it and TearDown puts it back to 0.
class TextureLoading : public testing::Test {
protected:
    // A worker left over from another test would change which textures get proxies, so a count
    // other than 0 is a fatal failure here and googletest skips the test body.
    void SetUp() override {
        ASSERT_EQ(CCpuTaskHandler::getWorkerCount(), 0);
        manager->setFileSystem(data.fileSystem());
    }
    // googletest calls this after a failed ASSERT as well, and before the fixture's members are
    // destroyed, so the driver, the manager and the data folder still exist while the worker
    // finishes.
    void TearDown() override {
        // A test that failed with the gate closed must not leave the worker waiting.
        if (scripted) scripted->setGate(true);
        // Must come after the gate is opened: stopping a worker that still waits at the gate would
        // hang the test run.
        CCpuTaskHandler::setWorkerCount(0, 0);
    }

    // The scripted policy, in place of the engine's, as the application installs its own.
    ScriptedPolicy* scriptPolicy() {
        // The raw pointer is kept only for changing the script during a test; the fixture does not
        // delete the policy, which is handed to the holder on the next line.
        scripted = new ScriptedPolicy(manager);
        manager->PolicyHolder.reset(new CTextureMemoryPolicyHolder(scripted));
        return scripted;
    }

    // Files staged in a folder of their own and zipped by zip into data/<out>, in this order.
    struct Entry {
        // The default for the last argument lets most entries be written as three strings. An
        // entry with a non-empty m is drawn by convert and its b is then ignored.
        Entry(std::string n, std::string m, std::string b, std::string f = "")
            : name(std::move(n)), magick(std::move(m)), bytes(std::move(b)), format(std::move(f)) {}
        std::string name;
        std::string magick;  // what convert draws, or empty
        std::string bytes;   // the content otherwise
        std::string format;  // convert's output format prefix, when the name does not say
    };
    // Writes the entries to a fresh staging folder, then zips them in the order of the vector. The
    // counter in the folder's name keeps files of an earlier container out of this one. Returns
    // false at the first step that fails, so callers wrap it in ASSERT_TRUE.
    bool container(const std::string& out, const std::vector<Entry>& entries) {
        const std::string stage = data.scratch("stage-" + std::to_string(++stages));
        std::string names;
        if (!imgtest::tool("mkdir -p " + kztest::shellQuote(stage))) return false;
        for (const Entry& e : entries) {
            const std::string file = stage + "/" + e.name;
            if (!e.magick.empty()) {
                // The prefix is joined to the path inside the quotes: with "PNG:" and multi2.zip,
                // convert gets PNG:<stage>/multi2.zip and writes a PNG under a .zip name, which it
                // would not choose from the extension.
                if (!imgtest::tool("/usr/bin/convert " + e.magick + " " + kztest::shellQuote(e.format + file)))
                    return false;
            } else if (!kztest::writeFile(file, e.bytes)) {
                return false;
            }
            // Bare names, because zip is run from inside the staging folder; the entries are then
            // stored without the path of that folder.
            names += " " + kztest::shellQuote(e.name);
        }
        // zip adds to an archive that already exists, so the old one is removed first. Tests that
        // build ui/button.zip twice would otherwise update the old archive, and entries no longer
        // wanted would stay in it.
        const std::string target = data.path(out);
        kztest::run("rm -f " + kztest::shellQuote(target));
        return data.make(out, "cd " + kztest::shellQuote(stage) + " && /usr/bin/zip -q " + kztest::shellQuote(target) +
                                  names);
    }
    // The usual SPLIT container: colour from one picture, alpha from another, channel 1.
    bool buttonContainer(const std::string& out, const char* colour = "red", const char* grey = "gray40") {
        // The SPLIT entry holds the channel number as four bytes. The two pictures have the same
        // size and a single colour each, so checking one pixel is enough to tell which picture a
        // texture came from.
        return container(out, {{"SPLIT", "", le32Text(1)},
                               {"rgb.png", std::string("-size 8x8 xc:") + colour, ""},
                               {"alpha.png", std::string("-size 8x8 xc:") + grey, ""}});
    }

    // Copies the texts without their levels, for comparing the whole log at once and for printing
    // it when an expectation fails.
    std::vector<std::string> lines(kztest::ScopedLogger& log) {
        std::vector<std::string> out;
        for (const auto& l : log->lines()) out.push_back(l.text);
        return out;
    }
    // Counts the lines that contain the text, not its occurrences: a line with the text twice adds
    // 1.
    int count(kztest::ScopedLogger& log, const std::string& text) {
        int n = 0;
        for (const auto& l : log->lines()) n += l.text.find(text) != std::string::npos;
        return n;
    }

    // Members are destroyed in reverse order, so the engine is declared first and outlives the
    // driver and the textures it owns.
    kztest::ScopedEngine engine;
    DataFolder data;
    RefPtr<TextureDriver> driver{new TextureDriver()};
    // Borrowed from the driver, hence declared after it: the initialisers run in the order of
    // declaration.
    CTextureManager* manager = driver->getTextureManager();
    // Stays null in tests that keep the engine's own policy, which is why TearDown checks it
    // before touching the gate.
    ScriptedPolicy* scripted = nullptr;
    int stages = 0;
};

// A level's size is the distance from its offset to the next one, so for the last level the offset
// one past the chain is asked for. Level 8 of a 256 x 256 texture, for example, uses offsets 8 and
// 9. Without client data the result is empty and compares unequal to any real level.
Bytes clientBytes(const ITexture* t, uint32_t level = 0) {
    const uint8_t* p = static_cast<const uint8_t*>(t->getClientDataPointer(0, level));
    const uint32_t size = t->getLevelOffset(level + 1) - t->getLevelOffset(level);
    return p ? Bytes(p, p + size) : Bytes();
}

// The first pixel of level 0 as bytes R, G, B, A (empty without client data).
Bytes firstPixel(const ITexture* t) {
    // Converting a single pixel to R8G8B8A8 lets the tests compare colours whatever format the
    // loader chose. A failed conversion gives the same empty result as missing data, so an
    // expected colour fails to match in both cases.
    Bytes out(4);
    const void* p = t->getClientData();
    if (!p || video::convertPixels(t->getPixelFormat(), p, 0, video::EPF_R8G8B8A8, out.data(), 4, 1, 1, 0) != 1)
        return {};
    return out;
}

// The red byte of the first pixel, or -1.
int firstRed(const ITexture* t) {
    // -1 lies outside the range of a byte, so a texture without client data cannot pass for one
    // with a red value of 0.
    const Bytes p = firstPixel(t);
    return p.empty() ? -1 : p[0];
}

// Asks the loader it wraps everything but whether it recognises the content.
class NameOnlyLoader : public IImageLoader {
public:
    // Holds its own reference to the wrapped loader, since the wrapper is meant to take that
    // loader's place in the manager's list, where the list's reference is dropped.
    explicit NameOnlyLoader(IImageLoader* inner) : inner_(inner) {}
    bool isALoadableFileExtension(const char* name) const override { return inner_->isALoadableFileExtension(name); }
    // Refusing all content leaves the file name as the one way to this loader. Virtual methods not
    // forwarded here, such as loadsTexturesDirectly, answer as the base class does and not as the
    // wrapped loader would.
    bool isALoadableFileFormat(IReadFile*) const override { return false; }
    RefPtr<CImage> loadImage(IReadFile* file) const override { return inner_->loadImage(file); }

private:
    RefPtr<IImageLoader> inner_;
};

// Files that start with "RAW4" hold a 4 x 4 R8G8B8A8 picture laid out for the GPU (layout 4).
class RawLayoutLoader : public IImageLoader {
public:
    bool isALoadableFileExtension(const char*) const override { return false; }
    // Reads from the file's current position and moves it on by four bytes, so it recognises the
    // content only with the file at its start. A file shorter than four bytes fails on the count
    // before the comparison looks at magic.
    bool isALoadableFileFormat(IReadFile* file) const override {
        char magic[4];
        return file->read(magic, 4) == 4 && std::memcmp(magic, "RAW4", 4) == 0;
    }
    RefPtr<CImage> loadImage(IReadFile*) const override { return nullptr; }
    // Together with canLoadImages this puts the loader on the direct path alone: readHeader
    // describes the texture, then loadData fills it, and no CImage is made in between.
    bool loadsTexturesDirectly() const override { return true; }
    bool canLoadImages() const override { return false; }
    // Sets just the fields that differ for this content; the others keep what the caller put into
    // desc. The layout set here is what makes the manager treat the data as prepared for the GPU.
    bool readHeader(IReadFile* file, STextureDesc& desc) const override {
        if (!isALoadableFileFormat(file)) return false;
        desc.PixelFormat = video::EPF_R8G8B8A8;
        desc.Width = desc.Height = 4;
        desc.Layout = ETL_PSP2_RAW;
        return true;
    }
    bool loadData(IReadFile* file, ITexture* texture, const STextureDesc&) const override {
        // A null result means nothing was mapped, so the method leaves without unmap. Once mapped,
        // unmap runs whether or not the read succeeds.
        void* pixels = texture->map(ETA_WRITE, 0, 0);
        if (!pixels) return false;
        // The seek skips the four magic bytes, so it does not matter where readHeader left the
        // file. The picture is 4 x 4 pixels of 4 bytes, 64 in all, and a short read counts as a
        // failure.
        const bool ok = file->seek(4) && file->read(pixels, 64) == 64;
        texture->unmap();
        return ok;
    }
};

} // namespace

// --- lookup and loader choice ------------------------------------------------------------------

TEST_F(TextureLoading, OneTexturePerKeyAndNothingForAFileThatDoesNotOpen) {
    ASSERT_TRUE(data.magick("tex/a.png", "-size 4x4 xc:blue"));
    kztest::ScopedLogger log;
    RefPtr<ITexture> a = manager->getTexture("tex/a.png");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getName(), "tex/a.png");
    EXPECT_EQ(manager->getTexture("tex/a.png"), a);
    EXPECT_EQ(manager->getTextureCount(), 1u);
    // One line after two requests: the second was answered from the registry without loading the
    // file again.
    EXPECT_EQ(count(log, "Loaded texture: tex/a.png"), 1);
    EXPECT_EQ(manager->getTexture(nullptr, "tex/a.png"), a) << "a name alone only looks up";

    // Through the image: the texture names its file, keeps no file, and the registry has the
    // image's format and the file name.
    EXPECT_EQ(a->getSourceFileName(), "tex/a.png");
    EXPECT_FALSE(a->getSourceFile());
    EXPECT_TRUE(a->isComplete());
    EXPECT_STREQ(manager->getTextureFileName(a->getId()), "tex/a.png");
    EXPECT_NE(manager->getTextureSourcePixelFormat(a->getId()), video::EPF_UNKNOWN);

    // A name given explicitly is the key.
    RefPtr<ITexture> named = manager->getTexture("tex/a.png", "other");
    ASSERT_TRUE(named);
    EXPECT_NE(named, a);
    EXPECT_EQ(named->getName(), "other");

    // Forgets the lines of the two loads above, so that the check for an empty log concerns the
    // missing file alone.
    log->clear();
    EXPECT_FALSE(manager->getTexture("tex/missing.png"));
    // A file that does not open is reported by the null result and not in the log. The streamed
    // front() is evaluated only when the expectation fails, that is when there is at least one
    // line, so it does not touch an empty vector.
    EXPECT_TRUE(log->lines().empty()) << lines(log).front();
    // The two textures are the one named after its file and the one named "other"; the failed
    // request registered nothing.
    EXPECT_EQ(manager->getTextureCount(), 2u);
}

TEST_F(TextureLoading, NamingFlagsChooseTheKey) {
    // A zip archive with case ignored: both spellings open the entry tex/b.png.
    ASSERT_TRUE(data.magick("zipsrc/tex/b.png", "-size 4x4 xc:green"));
    // zip runs inside zipsrc, so the entry is called tex/b.png while the staged picture lies at
    // zipsrc/tex/b.png. The name tex/b.png therefore opens through the archive and not as a plain
    // file in the data folder.
    ASSERT_TRUE(data.make("zipsrc/x", "cd zipsrc && /usr/bin/zip -q -r ../pack.zip tex"));
    ASSERT_TRUE(data.fileSystem()->addZipFileArchive(data.path("pack.zip").c_str(), true, false));
    ASSERT_TRUE(data.magick("tex/a.png", "-size 4x4 xc:blue"));

    // Both textures are held to the end of the test. If lower were released here, it would leave
    // the registry and the lookups under the next flag would load a new texture instead of finding
    // it.
    RefPtr<ITexture> upper = manager->getTexture("TEX/B.PNG");
    RefPtr<ITexture> lower = manager->getTexture("tex/b.png");
    ASSERT_TRUE(upper && lower);
    EXPECT_NE(upper, lower) << "without a naming flag the requested names are the keys";
    EXPECT_EQ(upper->getName(), "TEX/B.PNG");

    manager->Flags |= ETMF_OPENED_FILE_NAMES;
    // A spelling not requested before, so a hit cannot come from the requested name; it has to
    // come from the name of the opened entry.
    RefPtr<ITexture> first = manager->getTexture("Tex/b.PNG");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getName(), "tex/b.png");
    EXPECT_EQ(first, lower) << "the opened file's name is the key";
    EXPECT_EQ(manager->getTexture("TEX/b.png"), lower);
    // Under this flag the key is known only once the file is open, so a file that does not open
    // yields neither a key nor a texture.
    EXPECT_FALSE(manager->getTexture("tex/none.png"));

    // One naming flag is taken out as the other goes in, so that the absolute path rule is tested
    // by itself.
    manager->Flags = (manager->Flags & ~ETMF_OPENED_FILE_NAMES) | ETMF_ABSOLUTE_PATH_NAMES;
    RefPtr<ITexture> absolute = manager->getTexture("tex/a.png");
    ASSERT_TRUE(absolute);
    EXPECT_EQ(absolute->getName(), data.fileSystem()->getAbsolutePath("tex/a.png"));
    EXPECT_EQ(std::string(absolute->getName().c_str()), data.path("tex/a.png"));
    // The detour through ".." resolves to the same absolute path, hence to the same key.
    EXPECT_EQ(manager->getTexture("./tex/../tex/a.png"), absolute);
    EXPECT_FALSE(manager->getTexture(nullptr, "tex/a.png")) << "the plain name is no key now";

    // An opened file: its own name under the same rule.
    RefPtr<IReadFile> file = data.fileSystem()->createAndOpenFile("tex/a.png");
    EXPECT_EQ(manager->getTexture(file.get()), absolute);
    // With no naming flag left, the same open file yields its plain name as the key. That name is
    // not registered, since a.png was loaded under its absolute path, so this call really loads
    // the file.
    manager->Flags &= ~ETMF_ABSOLUTE_PATH_NAMES;
    RefPtr<ITexture> byFile = manager->getTexture(file.get());
    ASSERT_TRUE(byFile);
    EXPECT_EQ(byFile->getName(), "tex/a.png");
}

TEST_F(TextureLoading, ALoaderChosenByNameWhenNoneKnowsTheContent) {
    // The BMP loader, made blind to content: a real BMP reaches it only through its name.
    std::vector<RefPtr<IImageLoader>>& loaders = manager->getImageLoaders();
    // The loader to be wrapped is picked by its position, so a change in the list must stop the
    // test here rather than blind some other loader.
    ASSERT_EQ(loaders.size(), 6u);
    // The wrapper takes its reference while it is built, before the assignment drops the one in
    // the list; the wrapped loader thus survives its replacement.
    loaders[2] = RefPtr<IImageLoader>(new NameOnlyLoader(loaders[2].get()));
    // pic.dat is a byte for byte copy of pic.bmp, so the two loads can differ only by the file's
    // name.
    ASSERT_TRUE(data.make("pic.bmp",
                          "/usr/bin/convert -size 3x2 xc:'#204080' -type TrueColor BMP3:pic.bmp && cp pic.bmp pic.dat"));

    kztest::ScopedLogger log;
    RefPtr<ITexture> bmp = manager->getTexture("pic.bmp");
    ASSERT_TRUE(bmp) << testing::PrintToString(lines(log));
    EXPECT_EQ(bmp->getWidth(), 3u);
    EXPECT_EQ(bmp->getHeight(), 2u);

    // The wrapped loader denies the content and no loader claims the extension .dat, so the search
    // ends with nothing and two messages are logged: the reason and the general failure.
    EXPECT_FALSE(manager->getTexture("pic.dat"));
    EXPECT_TRUE(log->contains("loading pic.dat: no available loader", 3));
    EXPECT_TRUE(log->contains("Could not load texture: pic.dat", 3));
}

// --- containers --------------------------------------------------------------------------------

TEST_F(TextureLoading, SplitContainerGivesATextureAndItsAlphaCompanion) {
    ASSERT_TRUE(buttonContainer("ui/button.zip"));
    // The pixel checks further down read client data, which would otherwise be gone after the
    // upload.
    manager->Flags |= ETMF_KEEP_CLIENT_DATA;
    {
        // Without the container flag the archive is a file like any other.
        kztest::ScopedLogger log;
        EXPECT_FALSE(manager->getTexture("ui/button.zip"));
        EXPECT_TRUE(log->contains("loading ui/button.zip: no available loader", 3));
        EXPECT_TRUE(log->contains("Could not load texture: ui/button.zip", 3));
    }
    // The same name is requested again, so the failed attempt above must have left nothing under
    // this key.
    manager->Flags |= ETMF_CONTAINERS;
    kztest::ScopedLogger log;
    RefPtr<ITexture> button = manager->getTexture("ui/button.zip");
    ASSERT_TRUE(button) << testing::PrintToString(lines(log));
    EXPECT_EQ(button->getName(), "ui/button.zip");
    // A raw pointer is enough: button links the companion and is held to the end of the test.
    ITexture* alpha = button->getAlphaTexture();
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->getName(), "ui/button.zip-alpha");
    EXPECT_EQ(button->getAlphaChannel(), 1u);
    EXPECT_EQ(manager->getTexture(nullptr, "ui/button.zip-alpha"), alpha);
    EXPECT_STREQ(manager->getTextureFileName(alpha->getId()), "ui/button.zip");
    EXPECT_STREQ(manager->getTextureFileName(button->getId()), "ui/button.zip");
    // Comparing the whole list also fixes the order, colour before alpha, and shows that nothing
    // else was logged. An entry is named by the archive, a slash and its own name.
    EXPECT_EQ(lines(log), (std::vector<std::string>{"Loaded texture: ui/button.zip/rgb.png",
                                                    "Loaded texture: ui/button.zip/alpha.png"}));
    // The alpha of 255 is the colour picture's own; the grey picture is not merged into it but
    // stays in the companion.
    EXPECT_EQ(firstPixel(button.get()), (Bytes{255, 0, 0, 255}));
    // gray40 is 40 percent of 255, which is 102 or 0x66.
    EXPECT_EQ(firstRed(alpha), 0x66);
    EXPECT_EQ(manager->getTexture("ui/button.zip"), button);
}

// Each broken archive must give its own message and leave nothing in the registry. The last part
// shows the difference between the two halves of a SPLIT container: a bad colour entry fails the
// whole load, a bad alpha entry costs only the companion.
TEST_F(TextureLoading, BrokenContainersFailWithTheirMessages) {
    manager->Flags |= ETMF_CONTAINERS;
    const Entry colour{"rgb.png", "-size 4x4 xc:red", ""};
    const Entry alpha{"alpha.png", "-size 4x4 xc:gray", ""};
    const Entry channel1{"SPLIT", "", le32Text(1)};
    // "five" has the valid channel 2 in its first four bytes and one byte more, so it is the size
    // that makes it corrupt, just as with "empty". In "negative" the four bytes 0xFFFFFFFF are
    // read as a signed number, hence the -1 in its message.
    const struct Case {
        const char* name;
        std::vector<Entry> entries;
        const char* message;
    } cases[] = {
        {"five", {{"SPLIT", "", le32Text(2) + "x"}, colour, alpha}, "loading five.zip: corrupt SPLIT file"},
        {"empty", {{"SPLIT", "", ""}, colour, alpha}, "loading empty.zip: corrupt SPLIT file"},
        {"seven", {{"SPLIT", "", le32Text(7)}, colour, alpha}, "loading seven.zip: invalid alpha channel: 7"},
        {"negative", {{"SPLIT", "", le32Text(0xFFFFFFFFu)}, colour, alpha},
         "loading negative.zip: invalid alpha channel: -1"},
        {"noalpha", {channel1, colour, {"beta.png", "-size 4x4 xc:gray", ""}},
         "loading noalpha.zip: incomplete split texture (no alpha)"},
        {"norgb", {channel1, {"colour.png", "-size 4x4 xc:red", ""}, alpha},
         "loading norgb.zip: incomplete split texture (no rgb)"},
        {"neither", {channel1}, "loading neither.zip: incomplete split texture (no rgb and no alpha)"},
        {"multi", {{"MULTI", "", "x"}, colour}, "loading multi.zip: incomplete multi texture (no multi.zip)"},
        {"badrgb", {channel1, {"rgb.png", "", "\x89PNG not really"}, alpha},
         "Could not load texture: badrgb.zip/rgb.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".zip";
        ASSERT_TRUE(container(name, c.entries));
        // A logger for each case, so that a message from an earlier archive cannot satisfy a later
        // expectation.
        kztest::ScopedLogger log;
        EXPECT_FALSE(manager->getTexture(name.c_str()));
        EXPECT_TRUE(log->contains(c.message, 3)) << testing::PrintToString(lines(log));
        // Checked for each case, because in some of them one of the two pictures is good: it must
        // not stay behind as a texture without its other half.
        EXPECT_EQ(manager->getTextureCount(), 0u);
    }

    // A MULTI container holds the texture under its own name; an alpha entry that does not
    // load leaves the colour texture without companion.
    ASSERT_TRUE(container("pack/multi2.zip", {{"MULTI", "", ""}, {"other.png", "-size 2x2 xc:blue", ""},
                                              {"multi2.zip", "-size 4x2 xc:green", "", "PNG:"}}));
    // The entry is found under multi2.zip, without the folder pack/. It holds a PNG in spite of
    // its name, so the loader is chosen by content, and its width of 4 tells it from other.png,
    // which is 2 wide.
    RefPtr<ITexture> multi = manager->getTexture("pack/multi2.zip");
    ASSERT_TRUE(multi);
    EXPECT_EQ(multi->getWidth(), 4u);
    EXPECT_EQ(multi->getName(), "pack/multi2.zip");
    ASSERT_TRUE(container("badalpha.zip", {channel1, colour, {"alpha.png", "", "not a picture"}}));
    kztest::ScopedLogger log;
    RefPtr<ITexture> lone = manager->getTexture("badalpha.zip");
    ASSERT_TRUE(lone);
    EXPECT_FALSE(lone->getAlphaTexture());
    EXPECT_TRUE(log->contains("Could not load texture: badalpha.zip/alpha.png", 3));
    // The key of the companion must stay free, or a later load of this container would link a
    // texture that has no picture.
    EXPECT_FALSE(manager->getTexture(nullptr, "badalpha.zip-alpha"));
}

// Cuts a good archive at several places, then damages one entry in another copy. A cut archive
// gives no texture at all, whereas the damaged one still opens and fails at the entry concerned.
TEST_F(TextureLoading, TruncatedAndDamagedArchivesGiveNothing) {
    manager->Flags |= ETMF_CONTAINERS;
    ASSERT_TRUE(buttonContainer("whole.zip"));
    const Bytes whole = data.read("whole.zip");
    ASSERT_GT(whole.size(), 100u);
    // Every cut before the central directory loses (part of) an entry.
    const size_t directory = imgtest::le32(whole, whole.size() - 22 + 16);
    // The offset was read from the end record, which takes the last 22 bytes of an archive without
    // a comment and has the directory's offset at its byte 16. An archive with a comment would
    // give some other number here, and the cuts below would miss their places.
    ASSERT_LT(directory, whole.size());
    // Cuts 1 and 3 fall inside the four-byte signature, 4 just behind it and 20 inside the 30-byte
    // header of the first entry. The last one loses a single byte before the central directory,
    // and even then no texture may result.
    for (size_t cut : {size_t(1), size_t(3), size_t(4), size_t(20), size_t(45), directory / 3, directory / 2,
                       directory - 1}) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(kztest::writeFile(data.path("cut.zip"), whole.data(), cut));
        kztest::ScopedLogger log;
        RefPtr<ITexture> t = manager->getTexture("cut.zip");
        EXPECT_FALSE(t);
        EXPECT_FALSE(log->lines().empty());
    }
    // Damage in the middle of the colour picture's entry data (after its local header).
    Bytes damaged = whole;
    // Set once the entry has been changed; it ends the scan and is asserted afterwards, so the
    // test cannot pass on an undamaged copy.
    bool found = false;
    // Tries each offset for a local header. The bound keeps the whole fixed part of 30 bytes
    // inside the array, since the fields read below reach up to at + 29.
    for (size_t at = 0; at + 30 < damaged.size() && !found; ++at) {
        if (imgtest::le32(damaged, at) != 0x04034B50u) continue;
        // Little-endian, two bytes each: the length of the name at 26 and of the extra field at
        // 28. The packed size at 18 has four bytes. The name follows the fixed 30 bytes, and the
        // data begin after name and extra field.
        const size_t nameLength = damaged[at + 26] | damaged[at + 27] << 8;
        const size_t extraLength = damaged[at + 28] | damaged[at + 29] << 8;
        const size_t packed = imgtest::le32(damaged, at + 18);
        if (std::string(damaged.begin() + long(at) + 30, damaged.begin() + long(at + 30 + nameLength)) != "rgb.png")
            continue;
        const size_t start = at + 30 + nameLength + extraLength;
        // Keeps the range below inside the entry's data: packed / 2 - 4 is unsigned and would wrap
        // around for a packed size under 8.
        ASSERT_GT(packed, 16u);
        // Changes eight bytes around the middle; for a packed size of 100 these are bytes 46 to
        // 53. XOR with a value other than zero is sure to alter each of them.
        for (size_t k = packed / 2 - 4; k < packed / 2 + 4; ++k) damaged[start + k] ^= 0x5A;
        found = true;
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(kztest::writeFile(data.path("damaged.zip"), damaged.data(), damaged.size()));
    kztest::ScopedLogger log;
    EXPECT_FALSE(manager->getTexture("damaged.zip"));
    // The headers and the directory are intact, so the archive opens and the message names the
    // entry rather than the archive.
    EXPECT_TRUE(log->contains("Could not load texture: damaged.zip/rgb.png", 3)) << testing::PrintToString(lines(log));
}

TEST_F(TextureLoading, ARegisteredAlphaTextureIsLinkedNotLoadedAgain) {
    manager->Flags |= ETMF_CONTAINERS;
    ASSERT_TRUE(buttonContainer("ui/button.zip"));
    RefPtr<ITexture> alpha;
    {
        // The scope ends the only outside reference to the main texture, while alpha, declared
        // outside it, keeps the companion alive and registered.
        RefPtr<ITexture> button = manager->getTexture("ui/button.zip");
        ASSERT_TRUE(button);
        alpha = button->getAlphaTexture();
    }
    // The main texture went with its last outside reference; its companion stays, held here.
    EXPECT_FALSE(manager->getTexture(nullptr, "ui/button.zip"));
    ASSERT_EQ(manager->getTexture(nullptr, "ui/button.zip-alpha"), alpha);

    kztest::ScopedLogger log;
    RefPtr<ITexture> again = manager->getTexture("ui/button.zip");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getAlphaTexture(), alpha.get());
    EXPECT_EQ(again->getAlphaChannel(), 1u);
    // The missing line for alpha.png is the proof: the companion was found by its key and linked,
    // and only the colour picture was read.
    EXPECT_EQ(lines(log), std::vector<std::string>{"Loaded texture: ui/button.zip/rgb.png"});
}

// --- the direct path ---------------------------------------------------------------------------

TEST_F(TextureLoading, DirectLoadsAreCompleteBoundAndKeepNoFile) {
    // A picture of 16 x 8 has five levels: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1. These are the
    // five that getMipCount must report below.
    ASSERT_TRUE(data.dds("t/chain.dds", 16, 8, "-rgb"));
    manager->Flags |= ETMF_KEEP_CLIENT_DATA;
    RefPtr<ITexture> t = manager->getTexture("t/chain.dds");
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->isComplete());
    EXPECT_FALSE(t->getSourceFile());
    EXPECT_FALSE(t->getProxy());
    // The name stays although the file itself has been let go.
    EXPECT_EQ(t->getSourceFileName(), "t/chain.dds");
    EXPECT_EQ(t->getMemoryPolicy(), manager->getMemoryPolicy(t.get()));
    EXPECT_EQ(t->getMipCount(), 5u);
    EXPECT_FALSE(t->hasOnlyLevel0()) << "the file's levels are used";
    // The file's pixels start at byte 128, after the 4 bytes of magic and a header of 124. Level 0
    // takes 16 * 8 * 4 = 512 bytes and must arrive unchanged.
    const Bytes file = data.read("t/chain.dds");
    EXPECT_EQ(clientBytes(t.get(), 0), Bytes(file.begin() + 128, file.begin() + 128 + 16 * 8 * 4));
    ASSERT_FALSE(recording(t.get())->log.binds.empty());
    EXPECT_EQ(recording(t.get())->log.binds.back().flags, 0x2u) << "client data kept";

    // Without stored levels honoured, level 0 only, the driver makes the rest.
    manager->Flags &= ~ETMF_USE_STORED_MIPMAPS;
    // Needs a key of its own: under the file's name the registry would return t, which was loaded
    // with the stored levels.
    RefPtr<ITexture> zero = manager->getTexture("t/chain.dds", "zero");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->getMipCount(), 5u);
    EXPECT_TRUE(zero->hasOnlyLevel0());
    EXPECT_EQ(clientBytes(zero.get(), 0), clientBytes(t.get(), 0));
}

TEST_F(TextureLoading, RawLayoutIsLoadedAsTheHeaderSaysWithoutABind) {
    // Put at the front of the list, so that it is asked about the content before the other
    // loaders.
    manager->getImageLoaders().insert(manager->getImageLoaders().begin(), RefPtr<IImageLoader>(new RawLayoutLoader));
    std::string bytes = "RAW4";
    // The values run from 0 to 189 in steps of 3 and no two are equal, so a shifted or reordered
    // copy would show in the comparison at the end.
    for (int i = 0; i < 64; ++i) bytes += char(i * 3);
    ASSERT_TRUE(kztest::writeFile(data.path("gpu.raw"), bytes));
    RefPtr<ITexture> t = manager->getTexture("gpu.raw");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getMipCount(), 1u) << "the driver's mipmap option does not apply";
    EXPECT_TRUE(t->isComplete());
    EXPECT_FALSE(t->getSourceFile());
    EXPECT_FALSE(t->getMemoryPolicy());
    EXPECT_TRUE(recording(t.get())->log.binds.empty());
    EXPECT_EQ(clientBytes(t.get()), Bytes(bytes.begin() + 4, bytes.end()));
}

TEST_F(TextureLoading, LevelSkipCreatesTheTextureSmallerButNeverPastLevelZero) {
    ScriptedPolicy* policy = scriptPolicy();
    // Without a proxy the data are loaded within the call, so size and contents can be checked
    // straight away.
    policy->proxy = false;
    manager->Flags |= ETMF_KEEP_CLIENT_DATA;
    ASSERT_TRUE(data.dds("big.dds", 256, 256, "-rgb"));
    ASSERT_TRUE(data.dds("dxt8.dds", 8, 8, "-bc1"));
    ASSERT_TRUE(data.dds("dxt4.dds", 4, 4, "-bc1"));
    ASSERT_TRUE(data.dds("flat.dds", 64, 64, "-rgb -nomips"));
    // The size follows from shifting: 2 levels off 256 leave 256 >> 2 = 64, and 7 levels leave 2.
    // For a skip of 20 the difference 9 - 20 is negative, so the lower bound of 1 decides and the
    // smallest level is not reached. dxt8 with 4 levels gives 3 - max(1, 4 - 3) = 2, before the
    // block size takes one off.
    const struct Case {
        const char* file;
        uint32_t skip;
        uint32_t size;
    } cases[] = {
        // floor(log2 256) - max(1, 9 - 3) = 2.
        {"big.dds", 3, 64},
        {"big.dds", 1, 256},   // 8 - 8 = 0: nothing dropped
        {"big.dds", 20, 2},    // 8 - 1 = 7
        {"dxt8.dds", 3, 4},    // 2 levels down is 2 x 2, below the 4 x 4 block: one level less
        {"dxt4.dds", 5, 4},    // the same back to level 0, not beyond
        {"flat.dds", 3, 64},   // no levels in the file: nothing to skip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " skip " + std::to_string(c.skip));
        policy->levelSkip = c.skip;
        // Opened anew for each case, so no case depends on where the previous load left the file.
        RefPtr<IReadFile> file = data.fileSystem()->createAndOpenFile(c.file);
        RefPtr<ITexture> t = manager->createTextureFromFile(file.get(), "skip");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->getWidth(), c.size);
        EXPECT_EQ(t->getHeight(), c.size);
        EXPECT_TRUE(t->isComplete());
        if (std::string(c.file) == "big.dds") {
            // The texture's levels are the file's from the level of its size on.
            const Bytes bytes = data.read(c.file);
            size_t at = 128;
            // Adds up the levels that were dropped. For a size of 64 these are 256 * 256 * 4 + 128
            // * 128 * 4 = 327680 bytes, so the texture's level 0 starts at byte 327808 of the
            // file.
            for (uint32_t s = 256; s > c.size; s /= 2) at += size_t(s) * s * 4;
            const auto start = bytes.begin() + long(at);
            EXPECT_EQ(clientBytes(t.get(), 0), Bytes(start, start + long(c.size) * c.size * 4));
            EXPECT_FALSE(t->hasOnlyLevel0());
        }
    }
}

TEST_F(TextureLoading, EarlyBindBeforeTheData) {
    ASSERT_TRUE(data.dds("rgb.dds", 16, 16, "-rgb"));
    ASSERT_TRUE(data.dds("dxt.dds", 16, 16, "-bc1"));
    ASSERT_TRUE(data.dds("npot.dds", 12, 8, "-bc1"));
    // Rows differ from one another in few conditions. The two npot rows use the same compressed 12
    // x 8 file and differ only in the stored levels flag; the last two show that kept client data,
    // or a driver without the feature, rule the early bind out.
    const struct Case {
        const char* file;
        bool feature;
        uint32_t flags;
        bool early;
    } cases[] = {
        {"rgb.dds", true, ETMF_UPLOAD_ON_LOAD | ETMF_USE_STORED_MIPMAPS, true},
        {"dxt.dds", true, ETMF_UPLOAD_ON_LOAD | ETMF_USE_STORED_MIPMAPS, true},     // a power of two
        {"npot.dds", true, ETMF_UPLOAD_ON_LOAD | ETMF_USE_STORED_MIPMAPS, false},   // compressed, all levels
        {"npot.dds", true, ETMF_UPLOAD_ON_LOAD, true},                              // level 0 only
        {"rgb.dds", true, ETMF_UPLOAD_ON_LOAD | ETMF_KEEP_CLIENT_DATA | ETMF_USE_STORED_MIPMAPS, false},
        {"rgb.dds", false, ETMF_UPLOAD_ON_LOAD | ETMF_USE_STORED_MIPMAPS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " flags " + std::to_string(c.flags) + (c.feature ? " feature" : ""));
        // The driver is shared by all rows, so the feature is set or removed each time instead of
        // being left as the previous row had it.
        if (c.feature)
            driver->addFeature(EVDF_TEXTURE_EARLY_BIND);
        else
            driver->removeFeature(EVDF_TEXTURE_EARLY_BIND);
        // Assigned, not combined, so that a row's flags are exactly those in effect.
        manager->Flags = c.flags;
        RefPtr<IReadFile> file = data.fileSystem()->createAndOpenFile(c.file);
        RefPtr<ITexture> t = manager->createTextureFromFile(file.get(), "early");
        ASSERT_TRUE(t);
        const auto& binds = recording(t.get())->log.binds;
        ASSERT_FALSE(binds.empty());
        // The first bind is the telling one: an early bind carries exactly these two flags, so the
        // comparison is for equality and not for a single bit.
        EXPECT_EQ(binds.front().flags == (ETBF_DRIVER | ETBF_NO_FORCED_UPLOAD), c.early);
        EXPECT_TRUE(t->isComplete());
        if (c.early) {
            // Bound before the data, which then go through the driver's mapping.
            EXPECT_EQ(binds.front().clientData, nullptr);
            // The data do not cause a second bind, because they are written into storage the
            // driver already has.
            EXPECT_EQ(binds.size(), 1u);
            EXPECT_FALSE(recording(t.get())->log.driverMaps.empty());
            EXPECT_EQ(t->getClientData(), nullptr);
        } else {
            EXPECT_TRUE(recording(t.get())->log.driverMaps.empty());
        }
    }
}

// --- proxies and loading tasks -----------------------------------------------------------------

TEST_F(TextureLoading, ProxyDecision) {
    // Walks through the conditions for a proxy. A wanted proxy needs a worker, power of two sides
    // and levels in the file, unless the policy offers a ready one. A texture kept reduced gets
    // its proxy without a worker and with any sides, but not without levels.
    ScriptedPolicy* policy = scriptPolicy();
    // No loading task may start, or a worker could complete the texture between its creation and
    // the checks.
    policy->defer = false;
    ASSERT_TRUE(data.dds("pot.dds", 32, 32, "-rgb"));
    ASSERT_TRUE(data.dds("npot.dds", 48, 32, "-rgb"));
    ASSERT_TRUE(data.dds("flat.dds", 32, 32, "-rgb -nomips"));
    RefPtr<ITexture> ready = manager->addTexture("ready", desc2D(2, 2));
    const struct Case {
        const char* name;
        const char* file;
        int workers;
        bool useProxy, keepReduced, readyProxy;
        bool proxy;
    } cases[] = {
        {"wanted", "pot.dds", 1, true, false, false, true},
        {"no worker", "pot.dds", 0, true, false, false, false},
        {"not wanted", "pot.dds", 1, false, false, false, false},
        {"not a power of two", "npot.dds", 1, true, false, false, false},
        {"no levels", "flat.dds", 1, true, false, false, false},
        {"ready proxy", "flat.dds", 1, true, false, true, true},
        {"kept reduced", "npot.dds", 0, false, true, false, true},
        {"kept reduced without levels", "flat.dds", 0, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count and all three policy settings are written for each row, so none carries over
        // from the row before.
        CCpuTaskHandler::setWorkerCount(c.workers, 49152);
        policy->proxy = c.useProxy;
        policy->reduced = c.keepReduced;
        policy->readyProxy = c.readyProxy ? ready.get() : nullptr;
        RefPtr<IReadFile> file = data.fileSystem()->createAndOpenFile(c.file);
        RefPtr<ITexture> t = manager->createTextureFromFile(file.get(), c.name);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->getProxy() != nullptr, c.proxy);
        EXPECT_EQ(t->isComplete(), !c.proxy);
        EXPECT_EQ(t->getClientData() != nullptr || t->isBound(), !c.proxy) << "data only without a proxy";
        if (c.readyProxy) {
            EXPECT_EQ(t->getProxy(), ready.get());
        }
        if (c.proxy && !c.readyProxy) {
            // The chain of 48 x 32 has the widths 48, 24, 12, 6, 3, 1, so its last two levels
            // start at 3; the chain of 32 x 32 ends in 2, 1.
            ITexture* proxy = t->getProxy();
            // The two smallest levels of the chain.
            EXPECT_EQ(proxy->getWidth(), c.file == std::string("npot.dds") ? 3u : 2u);
            EXPECT_EQ(proxy->getMipCount(), 2u);
            EXPECT_TRUE(proxy->isBound());
            EXPECT_EQ(proxy->getName(), c.name);
            // The file stays with the texture as long as its data have not been read.
            EXPECT_EQ(t->getSourceFile(), file);
        }
        EXPECT_FALSE(t->getDirtyBits() & ETD_TASK_PENDING) << "no task without deferred loading";
    }
}

TEST_F(TextureLoading, AProxyIsDrawnUntilTheTaskHasLoadedTheTexture) {
    ScriptedPolicy* policy = scriptPolicy();
    ASSERT_TRUE(data.dds("big.dds", 256, 256, "-rgb"));
    manager->Flags |= ETMF_KEEP_CLIENT_DATA;
    CCpuTaskHandler::setWorkerCount(1, 49152);
    // Closed before the texture is requested. With an open gate the worker could finish first, and
    // the checks for an incomplete texture would depend on timing.
    policy->setGate(false);

    kztest::ScopedLogger log;
    // Returns at once with the full size known from the header, while the pixels are still to
    // come.
    RefPtr<ITexture> t = manager->getTexture("big.dds");
    ASSERT_TRUE(t);
    EXPECT_EQ(manager->getTexture(nullptr, "big.dds"), t) << "registered at once";
    EXPECT_FALSE(t->isComplete());
    EXPECT_TRUE(t->getDirtyBits() & ETD_TASK_PENDING);
    EXPECT_EQ(t->getWidth(), 256u);
    EXPECT_EQ(t->getClientData(), nullptr);
    ASSERT_TRUE(t->getProxy());
    EXPECT_TRUE(log->contains("- TASK: creating loading task for texture: big.dds", 0));

    // Set on the texture and not on its proxy. The loop below expects them on the proxy, since
    // that is what gets drawn in the texture's place.
    t->setMinFilter(ETFT_NEAREST);
    t->setMagFilter(ETFT_NEAREST);
    ASSERT_TRUE(t->setWrap(0, ETW_REPEAT));
    for (int use = 0; use < 3; ++use) {
        // ensureLoaded may replace the reference it is given, so it gets a copy; passing t itself
        // would leave the test holding the proxy.
        RefPtr<ITexture> current = t;
        manager->ensureLoaded(current);
        ASSERT_EQ(current, t->getProxy());
        EXPECT_EQ(current->getWidth(), 2u);
        EXPECT_EQ(current->getHeight(), 2u);
        EXPECT_EQ(current->getMinFilter(), uint32_t(ETFT_NEAREST));
        EXPECT_EQ(current->getMagFilter(), uint32_t(ETFT_NEAREST));
        EXPECT_EQ(current->getWrap(0), uint32_t(ETW_REPEAT));
    }
    // One request and three uses were made. The pending bit keeps each further use from starting
    // another task.
    EXPECT_EQ(count(log, "- TASK: creating loading task"), 1) << "one task while it is pending";

    policy->setGate(true);
    // The worker completes the texture on its own time, so the test polls, with a limit that turns
    // a lost task into a failure instead of a hang.
    ASSERT_TRUE(kztest::waitFor([&] { return t->isComplete(); }, 20s));
    RefPtr<ITexture> current = t;
    // The data are in, and this use lets the texture itself be drawn instead of the proxy.
    manager->ensureLoaded(current);
    EXPECT_EQ(current, t);
    EXPECT_TRUE(log->contains("- TASK: loading texture: big.dds", 0));
    EXPECT_FALSE(t->getSourceFile()) << "released by the upload";
    EXPECT_EQ(recording(t.get())->log.binds.back().flags, 0x6u);
    const Bytes file = data.read("big.dds");
    EXPECT_EQ(clientBytes(t.get(), 0), Bytes(file.begin() + 128, file.begin() + 128 + 256 * 256 * 4));
    // Level 8 of a 256 x 256 texture is a single pixel, the last four bytes of the file. With
    // level 0 this checks both ends of the chain.
    EXPECT_EQ(clientBytes(t.get(), 8), Bytes(file.end() - 4, file.end()));
    const std::vector<ITexture*> listed = manager->getMemoryPolicy(t.get())->getBudget()->getListedTextures();
    EXPECT_EQ(listed, std::vector<ITexture*>{t.get()}) << "the task's data are accounted";
}

TEST_F(TextureLoading, ARefusedTaskIsRetriedOnTheNextUse) {
    ScriptedPolicy* policy = scriptPolicy();
    ASSERT_TRUE(data.dds("big.dds", 64, 64, "-rgb"));
    CCpuTaskHandler::setWorkerCount(1, 49152);
    // Set before the request, so that the first task already meets the refusal.
    policy->refuseRoom = true;
    kztest::ScopedLogger log;
    RefPtr<ITexture> t = manager->getTexture("big.dds");
    ASSERT_TRUE(t);
    // Waits for the pending bit and not for completion, which a refused task does not bring. The
    // cleared bit is what allows a later use to start a new task.
    ASSERT_TRUE(kztest::waitFor([&] { return !(t->getDirtyBits() & ETD_TASK_PENDING); }, 20s));
    EXPECT_TRUE(log->contains("- TASK: not enough memory to load texture: big.dds", 0));
    EXPECT_FALSE(t->isComplete());
    EXPECT_FALSE(log->contains("- TASK: loading texture"));

    policy->refuseRoom = false;
    // The gate is closed before the next use, so that the retried task cannot finish before the
    // proxy is checked.
    policy->setGate(false);
    RefPtr<ITexture> current = t;
    manager->ensureLoaded(current);
    EXPECT_EQ(current, t->getProxy());
    // The logger has been open since the first request, so the count covers the refused task and
    // the new one.
    EXPECT_EQ(count(log, "- TASK: creating loading task for texture: big.dds"), 2);
    policy->setGate(true);
    ASSERT_TRUE(kztest::waitFor([&] { return t->isComplete(); }, 20s));
    EXPECT_EQ(recording(t.get())->log.binds.back().flags, 0x7u);
    EXPECT_EQ(t->getClientData(), nullptr) << "released after the upload";
    current = t;
    manager->ensureLoaded(current);
    EXPECT_EQ(current, t);
}

TEST_F(TextureLoading, AnEvictedTextureIsLoadedAgainFromItsFile) {
    ScriptedPolicy* policy = scriptPolicy();
    ASSERT_TRUE(data.dds("big.dds", 64, 64, "-rgb"));
    CCpuTaskHandler::setWorkerCount(1, 49152);
    // The gate is open here, so the first load runs through without further help.
    RefPtr<ITexture> t = manager->getTexture("big.dds");
    ASSERT_TRUE(t);
    ASSERT_TRUE(kztest::waitFor([&] { return t->isComplete(); }, 20s));
    EXPECT_FALSE(t->getSourceFile()) << "the upload let the file go";

    // The budget evicts it: data and GPU copy go, the pending mark with them.
    ASSERT_TRUE(manager->getMemoryPolicy(t.get())->getBudget()->remove(t.get()));
    EXPECT_FALSE(t->isComplete());
    EXPECT_FALSE(t->isBound());
    // Opened after the first load, so the loading message expected at the end can only come from
    // the second one.
    kztest::ScopedLogger log;
    policy->setGate(false);
    RefPtr<ITexture> current = t;
    // The texture has no open file left from its first load, so this load has to get at the file
    // again before it can read it.
    manager->ensureLoaded(current);
    EXPECT_EQ(current, t->getProxy());
    policy->setGate(true);
    ASSERT_TRUE(kztest::waitFor([&] { return t->isComplete(); }, 20s)) << testing::PrintToString(lines(log));
    EXPECT_TRUE(t->isBound());
    EXPECT_TRUE(log->contains("- TASK: loading texture: big.dds", 0));
}

TEST_F(TextureLoading, KeptReducedTexturesStartNoTask) {
    ScriptedPolicy* policy = scriptPolicy();
    // The proxy is the final state here: the policy wants the texture small, so uses go on
    // returning the proxy although a worker is available.
    policy->reduced = true;
    ASSERT_TRUE(data.dds("big.dds", 64, 64, "-rgb"));
    CCpuTaskHandler::setWorkerCount(1, 49152);
    kztest::ScopedLogger log;
    RefPtr<ITexture> t = manager->getTexture("big.dds");
    ASSERT_TRUE(t);
    for (int use = 0; use < 2; ++use) {
        RefPtr<ITexture> current = t;
        manager->ensureLoaded(current);
        EXPECT_EQ(current, t->getProxy());
    }
    // The worker is stopped before the checks, so that they do not race with a task it might still
    // be running.
    CCpuTaskHandler::setWorkerCount(0, 0);
    EXPECT_FALSE(log->contains("- TASK"));
    EXPECT_FALSE(t->getDirtyBits() & ETD_TASK_PENDING);
    EXPECT_FALSE(t->isComplete());
    // Loading tasks ask the policy for room before they load, so a count of 0 is a second sign
    // that none ran.
    EXPECT_EQ(policy->makeRoomCalls.load(), 0);
}

TEST_F(TextureLoading, OffTheContextThreadTheTaskRunsAtOnce) {
    ScriptedPolicy* policy = scriptPolicy();
    ASSERT_TRUE(data.dds("a.dds", 64, 64, "-rgb"));
    CCpuTaskHandler::setWorkerCount(1, 49152);
    RefPtr<ITexture> fromThread;
    // join makes the assignment in the other thread visible here, so fromThread needs no lock.
    std::thread([&] { fromThread = manager->getTexture("a.dds"); }).join();
    ASSERT_TRUE(fromThread);
    EXPECT_TRUE(fromThread->isComplete()) << "the task body ran inside getTexture";
    // The proxy was made before the task ran, and a completed texture keeps it.
    EXPECT_TRUE(fromThread->getProxy());

    // A texture whose task was refused is loaded inline by a use on another thread.
    policy->refuseRoom = true;
    // A second key for the same file gives a new texture. It is requested on the test's own
    // thread, so its task goes to the worker and is refused there.
    RefPtr<ITexture> t = manager->getTexture("a.dds", "second");
    ASSERT_TRUE(t);
    ASSERT_TRUE(kztest::waitFor([&] { return !(t->getDirtyBits() & ETD_TASK_PENDING); }, 20s));
    policy->refuseRoom = false;
    // The other thread works on current by reference; as the load is done inside the call, the
    // reference comes back unchanged and not as the proxy.
    RefPtr<ITexture> current = t;
    std::thread([&] { manager->ensureLoaded(current); }).join();
    EXPECT_TRUE(t->isComplete());
    EXPECT_EQ(current, t);
}

// A texture loaded on another thread while the driver forces uploads: the load holds the
// manager's mutex, which the frame thread needs to release any texture, so the forced upload is
// queued for the frame thread and the load does not wait for it.
TEST_F(TextureLoading, OffTheContextThreadTheLoadQueuesTheForcedUploadWithoutWaiting) {
    ASSERT_TRUE(data.dds("t/chain.dds", 16, 8, "-rgb"));
    // The forced upload needs both: the feature says the driver can, the option asks for it.
    driver->addFeature(EVDF_FORCE_TEXTURE_COMMIT);
    driver->setOption(EVDO_FORCE_TEXTURE_COMMIT, true);
    // The test's thread plays the frame thread: queued frame tasks run only where consume is
    // called, so the test decides when the upload may happen.
    CFrameTaskConsumer frame;
    // Atomic because this thread polls it while the other one loads. It is set after fromThread is
    // assigned, so seeing true means that the load has returned.
    std::atomic<bool> loaded{false};
    RefPtr<ITexture> fromThread;
    std::thread loader([&] {
        fromThread = manager->getTexture("t/chain.dds");
        loaded = true;
    });
    // The frame thread runs no task meanwhile.
    const bool alone = kztest::waitFor([&] { return loaded.load(); }, 10s);
    while (!loaded) frame.consume(false);
    // If the load did wait for the frame thread, the loop above has run the tasks it was waiting
    // for. The join can then return, and the test fails on alone instead of hanging.
    loader.join();
    EXPECT_TRUE(alone) << "the load waited for the frame thread";
    ASSERT_TRUE(fromThread);
    ASSERT_FALSE(recording(fromThread.get())->log.binds.empty());
    EXPECT_EQ(recording(fromThread.get())->log.binds.back().flags, 0x3u | ETBF_NO_FORCED_UPLOAD);
    // The queued upload holds the texture until the frame thread has run it.
    EXPECT_EQ(fromThread->getReferenceCount(), 3) << "the caller, the manager and the queued upload";
    // Stops as soon as the queued upload has dropped its reference. The limit of 100 rounds ends
    // the loop if that does not happen, and the next line then fails.
    for (int i = 0; i < 100 && fromThread->getReferenceCount() > 2; ++i) frame.consume(false);
    EXPECT_EQ(fromThread->getReferenceCount(), 2);
}

TEST_F(TextureLoading, ProxiesThatAreNotBoundAreRebuiltFromTheFile) {
    ScriptedPolicy* policy = scriptPolicy();
    policy->reduced = true;
    ASSERT_TRUE(data.dds("big.dds", 64, 64, "-rgb"));
    // No worker is running; the proxy exists because the policy keeps the texture reduced.
    RefPtr<ITexture> t = manager->getTexture("big.dds");
    ASSERT_TRUE(t && t->getProxy());
    // Keeping the old proxy alive makes the comparison below meaningful: a new proxy cannot be
    // given the address of one that still exists.
    RefPtr<ITexture> first(t->getProxy());
    first->unbind(ETBF_DRIVER, 0);
    RefPtr<ITexture> current = t;
    manager->ensureLoaded(current);
    ASSERT_TRUE(current);
    EXPECT_NE(current, first);
    EXPECT_EQ(current, t->getProxy());
    EXPECT_TRUE(current->isBound());
    // The rebuilt proxy has the same size as the first: the last two levels of the 64 x 64 chain
    // start at 2 x 2.
    EXPECT_EQ(current->getWidth(), 2u);

    // Without its file the reference stays as it is.
    current->unbind(ETBF_DRIVER, 0);
    t->setSourceFile(nullptr);
    RefPtr<ITexture> unchanged = t;
    manager->ensureLoaded(unchanged);
    EXPECT_EQ(unchanged, t);
}

// --- reloads -----------------------------------------------------------------------------------

TEST_F(TextureLoading, ReloadsRefillTheSameTexturesAndTheirCompanion) {
    manager->Flags |= ETMF_CONTAINERS | ETMF_KEEP_CLIENT_DATA;
    ASSERT_TRUE(buttonContainer("ui/button.zip"));
    RefPtr<ITexture> button = manager->getTexture("ui/button.zip");
    ASSERT_TRUE(button && button->getAlphaTexture());
    // Held so that the companion can be compared after the reload, which must refill this very
    // texture instead of linking a new one.
    RefPtr<ITexture> alpha(button->getAlphaTexture());
    const uint16_t id = button->getId();

    // Replaces the archive under the same name with other colours, so that a reload which kept the
    // old pixels would be noticed.
    ASSERT_TRUE(buttonContainer("ui/button.zip", "blue", "white"));
    {
        kztest::ScopedLogger log;
        EXPECT_TRUE(manager->reloadTexture(button.get(), "ui/button.zip"));
        EXPECT_EQ(count(log, "Loaded texture: ui/button.zip/"), 2);
    }
    // Identity must survive: users hold the texture by pointer or by id, and only its contents may
    // change.
    EXPECT_EQ(button->getId(), id);
    EXPECT_EQ(button->getAlphaTexture(), alpha.get());
    EXPECT_EQ(firstPixel(button.get()), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(firstRed(alpha.get()), 255);
    EXPECT_EQ(manager->getTextureCount(), 2u);

    // From the alpha texture: the main one is found and both are loaded again.
    ASSERT_TRUE(buttonContainer("ui/button.zip", "lime", "black"));
    {
        kztest::ScopedLogger log;
        EXPECT_TRUE(manager->reloadTexture(alpha.get(), "ui/button.zip"));
        EXPECT_EQ(count(log, "Loaded texture: ui/button.zip/"), 2);
    }
    // lime is full green, 0, 255, 0; to convert the name green stands for a darker colour with
    // 128.
    EXPECT_EQ(firstPixel(button.get()), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(firstRed(alpha.get()), 0);
    EXPECT_EQ(manager->getTextureCount(), 2u);
}

TEST_F(TextureLoading, AFailedReloadLeavesTheTextureAsItWas) {
    manager->Flags |= ETMF_KEEP_CLIENT_DATA;
    ASSERT_TRUE(data.magick("a.png", "-size 4x4 xc:red"));
    // Has the magic of a DDS file but only 44 bytes in all, less than its header needs. A loader
    // recognises it and then fails, later than with a file that does not open.
    ASSERT_TRUE(kztest::writeFile(data.path("broken.dds"), std::string("DDS ") + std::string(40, 'x')));
    RefPtr<ITexture> t = manager->getTexture("a.png");
    ASSERT_TRUE(t);
    RefPtr<ITexture> other = manager->addTexture("other", desc2D(4, 4));
    // The companion is registered as "other" and not as "a.png-alpha", the key a reload would look
    // for.
    ASSERT_TRUE(t->setAlphaTexture(other.get(), 2));
    // The first file fails on opening and the second on reading. After both, the texture must keep
    // its place in the registry and its pixels and must still bind.
    for (const char* file : {"missing.png", "broken.dds"}) {
        SCOPED_TRACE(file);
        kztest::ScopedLogger log;
        EXPECT_FALSE(manager->reloadTexture(t.get(), file));
        // Unlike getTexture, a reload also reports a file that does not open.
        EXPECT_TRUE(log->contains(std::string("Could not load texture: ") + file, 3));
        EXPECT_EQ(manager->getTexture(nullptr, "a.png"), t);
        EXPECT_EQ(firstPixel(t.get()), (Bytes{255, 0, 0, 255}));
        EXPECT_TRUE(t->bind(ETBF_DRIVER, 0));
    }
    EXPECT_FALSE(t->getAlphaTexture()) << "a companion not named after the texture is no longer linked";

    // The name ends in -alpha but no texture called "gone" is registered. The file a.png itself
    // loads, so the failure comes from the missing main texture alone.
    RefPtr<ITexture> orphan = manager->addTexture("gone-alpha", desc2D(4, 4));
    kztest::ScopedLogger log;
    EXPECT_FALSE(manager->reloadTexture(orphan.get(), "a.png")) << "no main texture";
    EXPECT_FALSE(log->lines().empty());
}
