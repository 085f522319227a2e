// The GLSL shader manager on a real OpenGL ES context: shaders from source files with the
// driver's define prefixes, "glsl.config" and the shader pack index "GLSL/file.map", stages
// shared between shaders, the failures a game meets (missing and short files, missing
// configuration), requests from other threads, and the purge of unused shaders and stages.
#include "quarra/video/CGLSLShaderManager.h"

#include "kzf/app/AppPlatform.h"
#include "quarra/io/CAttributes.h"
#include "quarra/io/IReadFile.h"

#include "GLSLTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace quarra;
using glsltest::Fixture;

namespace {

// The expected sources hold this define after the option defines and before the configuration
// text.
const char* const kPrefix = "#define QUARRA_OPENGLES_2\n";

// GoogleTest makes a new object of this class for each test, so every test starts with its own
// device, manager, tables and shader ids counted from 0. The state that survives from one test to
// the next is the process-wide memory of warnings already given.
class GLSLShaderManager : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // manager without checking the context or the device again.
        ASSERT_NE(glsltest::context(), nullptr) << kztest::GLTestContext::get().error();
        ASSERT_TRUE(fixture.device);
        manager = fixture.manager.get();
    }

    // The source OpenGL ES holds for the stage.
    static std::string sourceOf(const CGLSLShaderCode* stage) {
        GLint length = 0;
        // OpenGL counts the closing null character in this length but not in the count that
        // glGetShaderSource writes. A source of 5 characters gives length 6 and written 5, so the
        // resize below drops the null and the text compares equal to a plain string.
        glGetShaderiv(stage->getShaderObject(), GL_SHADER_SOURCE_LENGTH, &length);
        // The string has at least one character, so there is a buffer to pass even when the stage
        // holds no source and the length is 0.
        std::string text(size_t(length > 0 ? length : 1), '\0');
        GLsizei written = 0;
        glGetShaderSource(stage->getShaderObject(), length, &written, text.data());
        text.resize(size_t(written));
        return text;
    }
    // The stage's "Code" attribute.
    std::string codeOf(const CGLSLShaderCode* stage) {
        // The stage writes itself into a fresh attribute list, and the text is copied into the
        // returned std::string before that list is released.
        RefPtr<CAttributes> attributes(new CAttributes(fixture.driver()));
        stage->serializeAttributes(attributes.get());
        return attributes->getString("Code").c_str();
    }
    // Writes shader sources only. "glsl.config" and "GLSL/file.map" are left to each test, because
    // their absence, content and time of appearance are what several tests check.
    void writePlainSources() {
        fixture.write("shaders/plain.vert", glsltest::kPlainVertex);
        fixture.write("shaders/plain.frag", glsltest::kPlainFragment);
        fixture.write("shaders/fog.frag", glsltest::kFogFragment);
        fixture.write("shaders/configured.frag", glsltest::kConfiguredFragment);
    }

    Fixture fixture;
    // Borrowed from the fixture, which owns the manager, and set in SetUp.
    CGLSLShaderManager* manager = nullptr;
};

// A file that claims more bytes than it gives.
class ShortReadFile : public IReadFile {
public:
    ShortReadFile(std::string text, const char* name) : text_(std::move(text)), name_(name) {}
    // Gives at most what is left of the text and returns the true count, so a request for the full
    // claimed size comes back short, and a read at the end returns 0.
    int32_t read(void* buffer, uint32_t size) override {
        const size_t n = std::min<size_t>(size, text_.size() - pos_);
        std::memcpy(buffer, text_.data() + pos_, n);
        pos_ += n;
        return int32_t(n);
    }
    // Both asynchronous reads refuse, and getMemory below gives no pointer, so the text can be had
    // through read alone.
    bool readAsync(void*, uint32_t, AsyncCallback, void*) override { return false; }
    bool readAsyncAt(void*, uint32_t, int32_t, AsyncCallback, void*) override { return false; }
    bool seek(int32_t position, bool relative) override {
        pos_ = size_t(relative ? int32_t(pos_) + position : position);
        return true;
    }
    RefPtr<IReadFile> clone(bool) const override { return nullptr; }
    // The 16 extra bytes are the lie the test rests on: a text of 100 bytes claims 116, and
    // reading 116 returns 100.
    int32_t getSize() const override { return int32_t(text_.size()) + 16; }
    int32_t getPos() const override { return int32_t(pos_); }
    const char* getFileName() const override { return name_.c_str(); }
    void setFileName(const char* name) override { name_ = name; }
    const char* getFullPath() const override { return name_.c_str(); }
    const void* getMemory(int32_t*) const override { return nullptr; }
    bool isMemoryFile() const override { return false; }

private:
    std::string text_;
    std::string name_;
    size_t pos_ = 0;
};

} // namespace

// Builds the same fragment file twice, with the driver options on and then off, and compares the
// whole source text each time, so a change in the order of the parts or in a line break fails the
// test.
TEST_F(GLSLShaderManager, AStageIsThePrefixesTheConfigurationTheDefinesAndTheFile) {
    writePlainSources();
    // The caret stands for a line break in this file: the text read back below ends in a newline
    // where the caret was.
    fixture.write("glsl.config", "precision mediump float;^");
    fixture.write("GLSL/file.map", "");
    // These options must be set before the shader is requested, since their defines become part of
    // the source handed to OpenGL ES. They account for the three defines at the head of the
    // expected text.
    fixture.driver()->setOption(0x8 | 0x10 | 0x20, true);

    // Nothing has loaded the configuration by hand. This request makes the manager read it, as
    // isConfigRead shows just after.
    RefPtr<CGLSLShader> shader =
        manager->createShader("fog", "shaders/plain.vert", nullptr, "shaders/configured.frag", "#define FOG\n");
    ASSERT_TRUE(shader);
    EXPECT_TRUE(manager->isConfigRead());
    EXPECT_STREQ(manager->getConfigText(), "precision mediump float;\n");

    // The extra newline after the defines is a separator the manager adds itself. It is there
    // without defines too, which is why the later sources have "float;" followed by two newlines.
    const std::string expected = std::string("#define QUARRA_USE_HIGHP\n#define QUARRA_USE_BIAS\n"
                                             "#define QUARRA_FORCE_USE_BIAS\n") +
                                 kPrefix + "precision mediump float;\n#define FOG\n\n" + glsltest::kConfiguredFragment;
    CGLSLShaderCode* fragment = shader->getFragmentStage();
    EXPECT_EQ(sourceOf(fragment), expected);
    EXPECT_EQ(codeOf(fragment), expected);
    // Path, defines and configuration make the key, which names the stage.
    const std::string key = "shaders/configured.frag#define FOG\nprecision mediump float;\n";
    // The key has another order than the source: path, defines, configuration. The option defines
    // are not in it, although they are in the text.
    EXPECT_EQ(fragment->getName(), key.c_str());
    EXPECT_EQ(manager->findShaderCode(key.c_str()).get(), fragment);
    EXPECT_STREQ(manager->makeShaderCodeKey("shaders/configured.frag", "", "#define FOG\n").c_str(), key.c_str());

    // Without the options only the engine's own define comes first.
    fixture.driver()->setOption(0x8 | 0x10 | 0x20, false);
    // Both stages differ from the first shader's in their defines, so they get new keys and are
    // built anew with the options off, not taken from the stage table with the old text.
    RefPtr<CGLSLShader> plain = manager->createShader("plain", "shaders/plain.vert", "#define OTHER\n",
                                                      "shaders/configured.frag", nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(sourceOf(plain->getFragmentStage()),
              std::string(kPrefix) + "precision mediump float;\n\n" + glsltest::kConfiguredFragment);
    EXPECT_EQ(sourceOf(plain->getVertexStage()),
              std::string(kPrefix) + "precision mediump float;\n#define OTHER\n\n" + glsltest::kPlainVertex);
}

TEST_F(GLSLShaderManager, ShadersShareStagesAndANameIsServedOnce) {
    writePlainSources();
    fixture.write("glsl.config", "");
    fixture.write("GLSL/file.map", "");
    kztest::ScopedLogger logger;

    RefPtr<CGLSLShader> a = manager->createShader("a", "shaders/plain.vert", nullptr, "shaders/plain.frag", nullptr);
    RefPtr<CGLSLShader> b = manager->createShader("b", "shaders/plain.vert", nullptr, "shaders/fog.frag", nullptr);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->getVertexStage(), b->getVertexStage());
    EXPECT_NE(a->getFragmentStage(), b->getFragmentStage());
    // Two shaders with two stages each make three entries: plain.vert once, plain.frag and
    // fog.frag.
    EXPECT_EQ(manager->getStageTable().getCount(), 3);
    EXPECT_EQ(a->getID(), 0);
    EXPECT_EQ(b->getID(), 1);

    // A registered name wins, whatever files the request names.
    EXPECT_EQ(manager->createShader("a", "shaders/none.vert", nullptr, "shaders/none.frag", nullptr).get(), a.get());
    EXPECT_EQ(manager->createShader("b", "shaders/plain.vert", nullptr, "shaders/plain.frag", nullptr).get(),
              b.get());

    // A source that is not there: none, quietly.
    EXPECT_FALSE(manager->createShader("c", "shaders/none.vert", nullptr, "shaders/plain.frag", nullptr));
    EXPECT_FALSE(manager->createShader("d", "shaders/plain.vert", nullptr, "shaders/none.frag", nullptr));
    // The empty configuration and index written above matter here: if they were missing, their
    // warnings would be in the log.
    EXPECT_TRUE(logger->lines().empty());
    EXPECT_EQ(manager->getShaderTable().getCount(), 2);

    // Files already opened replace the paths; the paths still key the stages.
    RefPtr<IReadFile> vertexFile =
        fixture.device->getFileSystem()->createMemoryReadFile(glsltest::kPlainVertex,
                                                              int32_t(std::strlen(glsltest::kPlainVertex)),
                                                              "memory.vert", false);
    RefPtr<IReadFile> fragmentFile =
        fixture.device->getFileSystem()->createMemoryReadFile(glsltest::kPlainFragment,
                                                              int32_t(std::strlen(glsltest::kPlainFragment)),
                                                              "memory.frag", false);
    RefPtr<CGLSLShader> fallback = manager->createShader("fallback", "memory.vert", nullptr, "memory.frag", nullptr,
                                                         vertexFile.get(), fragmentFile.get());
    ASSERT_TRUE(fallback);
    // With no defines and an empty configuration the key is the bare path.
    EXPECT_EQ(fallback->getFragmentStage()->getName(), "memory.frag");
}

TEST_F(GLSLShaderManager, AShortReadIsAnErrorAndBuildsNothing) {
    writePlainSources();
    fixture.write("glsl.config", "");
    fixture.write("GLSL/file.map", "");
    kztest::ScopedLogger logger;
    // The file calls itself "cut.frag" while the request says "shaders/cut.frag". The error
    // message and the stage key are both checked against the requested path.
    RefPtr<ShortReadFile> shortFile(new ShortReadFile(glsltest::kPlainFragment, "cut.frag"));
    // Just the fragment file is passed in. The null before it leaves the vertex stage to be opened
    // from its path.
    EXPECT_FALSE(manager->createShader("cut", "shaders/plain.vert", nullptr, "shaders/cut.frag", nullptr, nullptr,
                                       shortFile.get()));
    EXPECT_TRUE(logger->contains("error reading shaders/cut.frag", ELL_ERROR));
    // A stage left under this key would be handed to the next request for the same path, even
    // though its source was cut.
    EXPECT_FALSE(manager->findShaderCode("shaders/cut.frag"));
    EXPECT_EQ(manager->getShaderTable().getCount(), 0);
}

TEST_F(GLSLShaderManager, ALinkFailureRegistersNoShader) {
    fixture.write("shaders/plain.vert", glsltest::kPlainVertex);
    fixture.write("shaders/unmatched.frag", glsltest::kUnmatchedFragment);
    fixture.write("shaders/plain.frag", glsltest::kPlainFragment);
    fixture.write("glsl.config", "");
    fixture.write("GLSL/file.map", "");
    kztest::ScopedLogger logger;
    // This fragment stage gets as far as linking, so the failure comes after the stages are built
    // and before the shader is registered.
    EXPECT_FALSE(manager->createShader("bad", "shaders/plain.vert", nullptr, "shaders/unmatched.frag", nullptr));
    EXPECT_TRUE(logger->contains("bad : GLSL shader program failed to link", ELL_ERROR));
    EXPECT_EQ(manager->getShaderTable().getCount(), 0);
    // 0xFFFF is the table's answer for a name it does not hold.
    EXPECT_EQ(manager->getShaderTable().getID("bad"), 0xFFFF);
    // The id was not used up.
    RefPtr<CGLSLShader> good = manager->createShader("good", "shaders/plain.vert", nullptr, "shaders/plain.frag", nullptr);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->getID(), 0);

    // A stage that does not compile gives none as well.
    fixture.write("shaders/broken.frag", "void main() { gl_FragColor = nothing; }\n");
    // Clearing the log makes sure that the message found next comes from the broken stage and not
    // from the link failure above.
    logger->clear();
    // The name "nothing" is not declared, so this source fails at compilation, one step earlier
    // than the link failure, and no stage may stay in the table.
    EXPECT_FALSE(manager->createShader("broken", "shaders/plain.vert", nullptr, "shaders/broken.frag", nullptr));
    EXPECT_TRUE(logger->contains("compiling GLSL fragment shader", ELL_ERROR));
    EXPECT_FALSE(manager->findShaderCode("shaders/broken.frag"));
}

// A program that links but has no uniforms (or no attributes) cannot be described: it is not
// valid, not registered and not handed out (its users draw the pink fallback), and its id is not
// used up. A shader whose registration fails is not handed out unregistered either.
TEST_F(GLSLShaderManager, ProgramsThatCannotBeDescribedOrRegisteredAreNotHandedOut) {
    writePlainSources();
    fixture.write("shaders/bare.vert", glsltest::kBareVertex);
    fixture.write("shaders/bare.frag", glsltest::kBareFragment);
    fixture.write("glsl.config", "");
    fixture.write("GLSL/file.map", "");
    kztest::ScopedLogger logger;
    EXPECT_FALSE(manager->createShader("bare", "shaders/bare.vert", nullptr, "shaders/bare.frag", nullptr));
    EXPECT_TRUE(logger->contains("bare"));
    EXPECT_EQ(manager->getShaderTable().getCount(), 0);
    EXPECT_EQ(manager->getShaderTable().getID("bare"), 0xFFFF);

    RefPtr<CGLSLShader> plain = manager->createShader("plain", "shaders/plain.vert", nullptr, "shaders/plain.frag", nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getID(), 0) << "the id was not used up";

    // The same name made again straight from its stages: the registered shader is the answer.
    RefPtr<CGLSLShader> again =
        manager->createShaderFromCode("plain", plain->getVertexStage(), plain->getFragmentStage());
    // createShaderFromCode is given finished stages, so neither a file nor a stage key is
    // involved. The name alone must lead back to the registered shader, without a second entry in
    // the table.
    EXPECT_EQ(again.get(), plain.get());
    EXPECT_EQ(manager->getShaderTable().getCount(), 1);
    RefPtr<CGLSLShader> other = manager->createShader("other", "shaders/plain.vert", nullptr, "shaders/fog.frag", nullptr);
    ASSERT_TRUE(other);
    // Id 1 shows that the repeated request for "plain" took no id, just as the bare program took
    // none.
    EXPECT_EQ(other->getID(), 1);
    EXPECT_EQ(manager->getShader(1).get(), other.get());
}

TEST_F(GLSLShaderManager, MissingConfigurationAndIndexWarnOncePerProcessAndAreRetried) {
    // The files are looked for in the process's data folder too, which a run by hand from a
    // build folder finds in its working directory ("data") for the whole process.
    const std::string bundle = kzf::GetShell().GetBundleFolder();
    struct stat st;
    // A stat result of 0 means the file exists. Either file found there would be read and its
    // warning would not come, so the test is skipped.
    if (!bundle.empty() && (stat((bundle + "/glsl.config").c_str(), &st) == 0 || stat((bundle + "/GLSL/file.map").c_str(), &st) == 0))
        GTEST_SKIP() << "the data folder " << bundle << " holds the files this test needs missing";
    writePlainSources();
    // The warnings are given once per process, and an earlier test may have used them up. Without
    // this reset the counts below could be 0 instead of 1, depending on which tests ran before.
    detail::resetCodeShaderManagerWarnings();
    kztest::ScopedLogger logger;
    // Both files are missing and the shader is still made: their absence is worth a warning, not a
    // failure.
    ASSERT_TRUE(manager->createShader("a", "shaders/plain.vert", nullptr, "shaders/plain.frag", nullptr));
    const char* configWarning = "glsl.config not found; if you do not need one, create an empty one";
    const char* indexWarning = "GLSL/file.map not found; if you do not use a shader pak, provide an GLSL/file.map "
                               "(which can be empty in some cases)";
    // Compares the whole text and the level, so a reworded message or one logged at another level
    // counts as 0.
    auto count = [&](const char* text) {
        int n = 0;
        for (const auto& l : logger->lines())
            if (l.text == text && l.level == ELL_WARNING) ++n;
        return n;
    };
    EXPECT_EQ(count(configWarning), 1);
    EXPECT_EQ(count(indexWarning), 1);
    // Both flags stay false while the files are missing, and this is what lets a later request
    // look for them again.
    EXPECT_FALSE(manager->isConfigRead());
    EXPECT_FALSE(manager->isPackIndexLoaded());

    // Still missing: looked for again, not warned about again.
    ASSERT_TRUE(manager->createShader("b", "shaders/plain.vert", "#define B\n", "shaders/plain.frag", "#define B\n"));
    EXPECT_EQ(count(configWarning), 1);
    EXPECT_EQ(count(indexWarning), 1);

    // Once they exist the next stage reads them.
    fixture.write("glsl.config", "precision mediump float;^");
    // The last field is not split at its own semicolon: "precision mediump float;^" is read whole,
    // and its caret becomes a newline. The entry's key is then the path, no defines and the
    // configuration text, which is what the request for "shaders/fog" leads to.
    fixture.write("GLSL/file.map", "fog;1;shaders/fog.frag;;precision mediump float;^\n");
    // The file on disk has no extension, while the index line has one, because the lookup appends
    // ".frag" to the requested path.
    fixture.write("shaders/fog", glsltest::kConfiguredFragment);
    RefPtr<CGLSLShader> c = manager->createShader("c", "shaders/plain.vert", nullptr, "shaders/fog", nullptr);
    ASSERT_TRUE(c);
    EXPECT_TRUE(manager->isConfigRead());
    EXPECT_TRUE(manager->isPackIndexLoaded());
    EXPECT_TRUE(c->usesDiscard()) << "the index key carries the configuration";
    // The stage's own key keeps the path as requested, without the ".frag" that is added for the
    // index lookup.
    EXPECT_EQ(c->getFragmentStage()->getName(), "shaders/fogprecision mediump float;\n");
    // A new manager in the same process does not warn again.
    fixture.remove("glsl.config");
    CGLSLShaderManager second;
    second.init(fixture.driver(), false);
    second.loadConfig("glsl.config");
    EXPECT_EQ(count(configWarning), 1);
}

TEST_F(GLSLShaderManager, ThePackIndexGivesFragmentStagesTheirDiscardFlag) {
    writePlainSources();
    fixture.write("glsl.config", "");
    // The index key adds ".frag" to the path it is given.
    fixture.write("shaders/water", glsltest::kPlainFragment);
    fixture.write("shaders/plain", glsltest::kPlainFragment);
    fixture.write("GLSL/file.map", "water;1;shaders/water.frag;;#define FOG^\n"
                                   "clear;0;shaders/plain.frag;;\r\n"
                                   "other;x;shaders/x.frag;;\n"
                                   "first;1;shaders/dup.frag;;\n"
                                   "second;0;shaders/dup.frag;;\n"
                                   "no separators here\n"
                                   "only;1\n"
                                   "crlf;1;shaders/crlf.frag;;\r\n"
                                   "\n"
                                   "lfcr;1;shaders/lfcr.frag;;\n\r"
                                   "wide;10;shaders/wide.frag;;\n"
                                   "last;1");
    kztest::ScopedLogger logger;
    // Takes the folder, not the file; the manager adds "file.map" itself.
    manager->loadPackIndex("GLSL");
    ASSERT_TRUE(manager->isPackIndexLoaded());
    EXPECT_EQ(manager->getPackEntryCount(), 6u);

    struct Case {
        const char* path;
        const char* defines;
        // Null here means that no entry may be found for the path and defines.
        const char* name;
        uint8_t flag;
    };
    // The flag "x" gives 1, so a single character other than "0" counts as set. For the doubled
    // path the first line wins. Null defines match like empty ones. "shaders/water" without its
    // define finds nothing, since the define is part of the key.
    const Case cases[] = {
        {"shaders/water", "#define FOG\n", "water", 1},
        {"shaders/plain", "", "clear", 0},
        {"shaders/x", "", "other", 1},
        {"shaders/dup", "", "first", 1},
        {"shaders/crlf", "", "crlf", 1},
        {"shaders/lfcr", nullptr, "lfcr", 1},
        {"shaders/none", "", nullptr, 0},
        {"shaders/water", "", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const SShaderPackEntry* entry = manager->findPackEntry(c.path, ESP_GLSL_ES_FRAGMENT, "", c.defines);
        if (!c.name) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->Name, c.name);
        EXPECT_EQ(entry->Flag, c.flag);
    }
    // The index names fragment stages; a vertex stage of the same path has another key.
    EXPECT_EQ(manager->findPackEntry("shaders/water", ESP_GLSL_ES_VERTEX, "", "#define FOG\n"), nullptr);

    // Malformed lines are skipped with their line number.
    EXPECT_TRUE(logger->contains("GLSL/file.map: line 6 ", ELL_WARNING));
    EXPECT_TRUE(logger->contains("GLSL/file.map: line 7 ", ELL_WARNING));
    EXPECT_TRUE(logger->contains("GLSL/file.map: line 11 ", ELL_WARNING));
    EXPECT_TRUE(logger->contains("GLSL/file.map: line 12 ", ELL_WARNING));
    EXPECT_FALSE(logger->contains("GLSL/file.map: line 9 "));

    // Through shaders: the flag becomes the shader's discard flag.
    RefPtr<CGLSLShader> water =
        manager->createShader("water", "shaders/plain.vert", nullptr, "shaders/water", "#define FOG\n");
    RefPtr<CGLSLShader> plain = manager->createShader("plain", "shaders/plain.vert", nullptr, "shaders/plain", "");
    // This path already ends in ".frag", so its index key ends in ".frag.frag" and matches no
    // entry. A fragment stage without an entry does not count as using discard.
    RefPtr<CGLSLShader> unlisted = manager->createShader("fog", "shaders/plain.vert", nullptr, "shaders/fog.frag", "");
    ASSERT_TRUE(water && plain && unlisted);
    EXPECT_TRUE(water->usesDiscard());
    EXPECT_FALSE(plain->usesDiscard());
    EXPECT_FALSE(unlisted->usesDiscard());
    RefPtr<CAttributes> dump(new CAttributes(fixture.driver()));
    water->serializeAttributes(dump.get());
    EXPECT_TRUE(dump->getBool("HasDiscard"));
}

TEST_F(GLSLShaderManager, EmptyAndBinaryIndexFilesHoldNoEntries) {
    fixture.write("GLSL/file.map", "");
    manager->loadPackIndex("GLSL");
    // An empty file counts as loaded, unlike a missing one, so it is a valid way to say that there
    // is no shader pack.
    EXPECT_TRUE(manager->isPackIndexLoaded());
    EXPECT_EQ(manager->getPackEntryCount(), 0u);

    // An image in place of the index.
    Fixture other;
    // Writing any file here creates the GLSL folder, which convert needs for its output.
    other.write("GLSL/placeholder", "");
    // The "png:" prefix sets the image format, since the ".map" ending would not.
    ASSERT_EQ(kztest::run("convert -size 32x32 gradient:red-blue png:" +
                          kztest::shellQuote(other.dir.file("GLSL/file.map"))),
              0);
    other.manager->loadPackIndex("GLSL");
    // Binary content is no load failure: the index counts as loaded and just has no entries.
    EXPECT_TRUE(other.manager->isPackIndexLoaded());
    EXPECT_EQ(other.manager->getPackEntryCount(), 0u);

    // A text cut after the first field.
    Fixture cut;
    // There is one separator and no line break, so parsing reaches the end of the text while
    // fields are still due.
    cut.write("GLSL/file.map", "name;");
    cut.manager->loadPackIndex("GLSL");
    EXPECT_EQ(cut.manager->getPackEntryCount(), 0u);
}

TEST_F(GLSLShaderManager, PurgingTakesUnusedShadersAndThenTheirStages) {
    writePlainSources();
    fixture.write("glsl.config", "");
    fixture.write("GLSL/file.map", "");
    RefPtr<CGLSLShader> kept = manager->createShader("kept", "shaders/plain.vert", nullptr, "shaders/plain.frag", nullptr);
    // The returned reference is dropped at once, so from here on nothing but the manager holds
    // this shader.
    manager->createShader("dropped", "shaders/plain.vert", nullptr, "shaders/fog.frag", nullptr);
    ASSERT_TRUE(kept);
    ASSERT_EQ(manager->getShaderTable().getCount(), 2);
    ASSERT_EQ(manager->getStageTable().getCount(), 3);

    // The result counts shaders, not stages: the stage table shrinks from 3 to 2 in this call, yet
    // 1 is returned.
    EXPECT_EQ(manager->removeUnreferencedShaders(), 1u);
    EXPECT_EQ(manager->getShaderTable().getCount(), 1);
    // The stage only the dropped shader used went in the same call.
    EXPECT_EQ(manager->getStageTable().getCount(), 2);
    EXPECT_FALSE(manager->findShaderCode("shaders/fog.frag"));
    EXPECT_TRUE(manager->findShaderCode("shaders/plain.frag"));

    // With the last outside reference gone, the next purge removes the shader and then both of its
    // stages, which nothing else uses any more.
    kept = nullptr;
    EXPECT_EQ(manager->removeUnreferencedShaders(), 1u);
    EXPECT_EQ(manager->getStageTable().getCount(), 0);
}

TEST_F(GLSLShaderManager, AWorkerThreadsRequestIsBuiltOnTheContextThread) {
    writePlainSources();
    fixture.write("glsl.config", "");
    fixture.write("GLSL/file.map", "");
    RefPtr<CGLSLShader> existing =
        manager->createShader("existing", "shaders/plain.vert", nullptr, "shaders/plain.frag", nullptr);
    ASSERT_TRUE(existing);

    // A registered shader is answered on the asking thread.
    RefPtr<CGLSLShader> found;
    // The context thread waits in join and runs no frame meanwhile. If this request needed the
    // context thread, neither thread could go on, so the test finishing at all shows that the
    // worker answered it by itself.
    std::thread([&] {
        found = manager->createShader("existing", "shaders/plain.vert", nullptr, "shaders/plain.frag", nullptr);
    }).join();
    EXPECT_EQ(found.get(), existing.get());

    // A new one waits until the context thread has run the frame's tasks.
    std::atomic<bool> done{false};
    RefPtr<CGLSLShader> made;
    std::thread worker([&] {
        made = manager->createShader("made", "shaders/plain.vert", nullptr, "shaders/fog.frag", nullptr);
        done = true;
    });
    // Gives the worker time to reach its wait. On a slow machine it may not have started yet, but
    // the flag is false then too, so the delay cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    // Each poll runs one frame of the device, and the worker's request is built inside such a
    // frame. Waiting without running the device would never end the worker's wait.
    EXPECT_TRUE(kztest::waitFor(
        [&] {
            fixture.device->run();
            return done.load();
        },
        std::chrono::seconds(30)));
    // The worker writes "made" without a lock, so it is read only after the join.
    worker.join();
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isLinked());
    EXPECT_EQ(manager->getShaderTable().getID("made"), made->getID());
}
