// The root movie over movies that tools/movie_file.py writes: fitting into a viewport and the
// script-visible Viewport, frame timing, the first frame, the display sequence on a recording
// render handler, the collector's slices, the Stage object and the 3D pointer's miss.
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/ExternalPlacement.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/EventRecord.h"
#include "swfplayer/swf/RenderHandler.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// --- movies ----------------------------------------------------------------------------------

std::string movieSpec(int widthTwips, int heightTwips, int rate8_8, const std::string& tags = "") {
    return R"({"version": 10, "rect": [0, )" + std::to_string(widthTwips) + ", 0, " + std::to_string(heightTwips) +
           R"(], "rate": )" + std::to_string(rate8_8) + R"(, "frames": 1, "tags": [)" + tags +
           (tags.empty() ? "" : ", ") + R"({"tag": "ShowFrame"}, {"tag": "End"}]})";
}

std::string pushStrings(std::initializer_list<const char*> texts) {
    std::string values;
    for (const char* t : texts) values += std::string(values.empty() ? "" : ", ") + "[\"string\", \"" + t + "\"]";
    return R"({"op": "Push", "values": [)" + values + "]}";
}

std::string op(int code) {
    return R"({"code": )" + std::to_string(code) + "}";
}

constexpr int kGetVariable = 0x1C, kTrace = 0x26, kGetMember = 0x4E;

// Traces name.member for each member.
std::string traceMembers(const char* name, std::initializer_list<const char*> members) {
    std::string actions;
    for (const char* m : members)
        actions += std::string(actions.empty() ? "" : ", ") + pushStrings({name}) + ", " + op(kGetVariable) + ", " +
                   pushStrings({m}) + ", " + op(kGetMember) + ", " + op(kTrace);
    return actions;
}

std::string doAction(const std::string& actions) {
    return R"({"tag": "DoAction", "actions": [)" + actions + "]}";
}

// A movie read into a definition of a new player, and the lines the player logged.
struct Loaded {
    explicit Loaded(const std::string& spec) : player(new SwfPlayer()), source(swftest::writeMovie(spec)) {
        registerTagLoaders();
        definition = new MovieDefImpl(player.get(), 0, 0);
        definition->read(source.open());
    }
    std::vector<std::string> traces() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < host.lines.size(); ++i)
            if (host.levels[i] == 0) out.push_back(host.lines[i].substr(0, host.lines[i].size() - 1));
        return out;
    }
    swftest::RecordingHost host;
    SwfPtr<SwfPlayer> player;
    swftest::MemorySource source;
    SwfPtr<MovieDefImpl> definition;
};

// --- recording fakes -------------------------------------------------------------------------

// A root clip that writes what is done to it into a shared journal.
class RecordingClip : public DisplayCharacter {
public:
    RecordingClip(SwfPlayer* player, std::vector<std::string>* journal)
        : DisplayCharacter(player, nullptr, -1, CLASS_DISPLAY_CHARACTER), journal_(journal) {}
    void advance(float seconds) override {
        times.push_back(seconds);
        journal_->push_back("advance");
    }
    bool callEventHandler(const EventRecord& event) override {
        journal_->push_back("event " + std::to_string(event.id));
        return true;
    }
    void constructOnce() override { journal_->push_back("construct"); }
    void display() override { journal_->push_back("display"); }
    std::vector<float> times;

private:
    std::vector<std::string>* journal_;
};

class RecordingHandler : public RenderHandler {
public:
    explicit RecordingHandler(std::vector<std::string>* journal) : journal_(journal) {
        previous_ = swf_get_render_handler();
        swf_set_render_handler(this);
    }
    ~RecordingHandler() override { swf_set_render_handler(previous_); }
    void setPerspective(float fov, const int32_t size[2]) override {
        RenderHandler::setPerspective(fov, size);
        journal_->push_back("perspective " + std::to_string(int(fov)) + " " + std::to_string(size[0]) + "x" +
                            std::to_string(size[1]));
    }
    void setBlendMode(int32_t mode) override { journal_->push_back("blend " + std::to_string(mode)); }
    void setGlyphContext(PlayerContext* context) override {
        journal_->push_back(context ? "glyphs on" : "glyphs off");
    }
    void beginDisplay(SwfColor, int32_t vx, int32_t vy, int32_t vw, int32_t vh, float x0, float x1, float y0,
                      float y1) override {
        journal_->push_back("begin");
        const float args[8] = {float(vx), float(vy), float(vw), float(vh), x0, x1, y0, y1};
        begin.assign(args, args + 8);
        scaleAtBegin = pixelScale;
    }
    void endDisplay() override { journal_->push_back("end"); }
    int32_t getOrientation() override { return orientation; }

    int32_t orientation = 0;
    std::vector<float> begin;
    float scaleAtBegin = 0;

private:
    std::vector<std::string>* journal_;
    RenderHandler* previous_;
};

std::string joined(const std::vector<std::string>& list) {
    std::string all;
    for (const std::string& s : list) all += (all.empty() ? "" : ", ") + s;
    return all;
}

// A 400 x 300 pixel movie at 24 frames per second.
const std::string k400x300 = movieSpec(8000, 6000, 24 * 256);

// --- fitting -----------------------------------------------------------------------------------

TEST(RootMovie, FittingIntoADisplayViewport) {
    struct Case {
        const char* what;
        int32_t mode;
        int32_t rect[4];
        float scale;
        double area[4];   // the Viewport's xMin, yMin, xMax, yMax
    };
    const float sx2 = 533.0f / 400.0f;
    const Case cases[] = {
        {"show all: 533 wide, centred", 2, {133, 0, 533, 400}, 4.0f / 3.0f, {-133 / sx2, 0, (800 - 133) / sx2, 300}},
        {"cover: 600 high, centred", 1, {0, -100, 800, 600}, 2.0f, {0, 50, 400, 250}},
        {"exact fit stretches", 0, {0, 0, 800, 400}, 2.0f, {0, 0, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded m(k400x300);
        SwfPtr<RootMovie> root(new RootMovie(m.player.get(), m.definition.get()));
        EXPECT_EQ(root->getMovieWidth(), 400);
        EXPECT_EQ(root->getMovieHeight(), 300);
        // Construction fits the movie's own size.
        EXPECT_EQ(root->viewport()[2], 400);
        EXPECT_EQ(root->displayViewport()[3], 300);
        EXPECT_EQ(root->getScale(), 1.0f);
        root->setViewport(0, 0, 800, 400);
        root->setDisplayViewport(0, 0, 800, 400, c.mode);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(root->displayViewport()[i], c.rect[i]) << i;
        EXPECT_NEAR(root->getScale(), c.scale, 1e-3);

        ASValue viewport;
        ASSERT_TRUE(m.player->getGlobal()->getMember("Viewport", &viewport));
        ASSERT_NE(viewport.getObject(), nullptr);
        const char* names[4] = {"xMin", "yMin", "xMax", "yMax"};
        for (int i = 0; i < 4; ++i) {
            ASValue v;
            ASSERT_TRUE(viewport.getObject()->getMember(names[i], &v)) << names[i];
            EXPECT_NEAR(v.toNumber(), c.area[i], 1e-3) << names[i];
        }
        // The movie's frame corners are the display viewport's corners on the screen.
        float x = float(c.rect[0]), y = float(c.rect[1]);
        root->screenToMovie(&x, &y);
        EXPECT_NEAR(x, 0, 1e-3);
        EXPECT_NEAR(y, 0, 1e-3);
        x = float(c.rect[0] + c.rect[2]);
        y = float(c.rect[1] + c.rect[3]);
        root->screenToMovie(&x, &y);
        EXPECT_NEAR(x, 400, 1e-3);
        EXPECT_NEAR(y, 300, 1e-3);
    }

    // A script reads the published area.
    Loaded m(movieSpec(8000, 6000, 24 * 256, doAction(traceMembers("Viewport", {"xMin", "yMin", "xMax", "yMax"}))));
    SwfPtr<RootMovie> root(m.definition->createInstance());
    ASSERT_TRUE(root);
    root->setViewport(0, 0, 800, 400);
    root->setDisplayViewport(0, 0, 800, 400, 2);
    root->advance(1.0f / 24, true);
    const std::vector<std::string> traced = m.traces();
    ASSERT_EQ(traced.size(), 4u) << joined(traced);
    const double expected[4] = {-133 / double(sx2), 0, (800 - 133) / double(sx2), 300};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::stod(traced[i]), expected[i], 1e-3) << traced[i];
}

TEST(RootMovie, ViewportEdgeCases) {
    // A 1 x 1 movie is not fitted at construction: its display viewport starts at zeros.
    {
        Loaded m(movieSpec(20, 20, 24 * 256));
        SwfPtr<RootMovie> root(new RootMovie(m.player.get(), m.definition.get()));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(root->displayViewport()[i], 0) << i;
        EXPECT_EQ(root->getScale(), 1.0f);
        EXPECT_FALSE(m.player->getGlobal()->getMember("Viewport", nullptr));
    }
    // The same viewport again changes nothing, not even the published object.
    {
        Loaded m(k400x300);
        SwfPtr<RootMovie> root(new RootMovie(m.player.get(), m.definition.get()));
        ASValue first, second;
        ASSERT_TRUE(m.player->getGlobal()->getMember("Viewport", &first));
        root->setViewport(0, 0, 400, 300);
        root->setDisplayViewport(0, 0, 400, 300, 2);
        ASSERT_TRUE(m.player->getGlobal()->getMember("Viewport", &second));
        EXPECT_EQ(first.getObject(), second.getObject());
    }
    // A turned display swaps the movie's axes.
    {
        std::vector<std::string> journal;
        RecordingHandler handler(&journal);
        handler.orientation = 1;
        Loaded m(k400x300);
        SwfPtr<RootMovie> root(new RootMovie(m.player.get(), m.definition.get()));
        root->setDisplayViewport(10, 30, 600, 800, 0);
        EXPECT_EQ(root->getScale(), 2.0f);
        float x = 110, y = 230;
        root->screenToMovie(&x, &y);
        EXPECT_FLOAT_EQ(x, 100);   // (y - displayY) / sy
        EXPECT_FLOAT_EQ(y, 50);    // (x - displayX) / sx
    }
}

// --- timing ------------------------------------------------------------------------------------

TEST(RootMovie, FrameTiming) {
    struct Case {
        const char* what;
        bool catchUp;
        float step;
        std::vector<float> frames;
        float left;
    };
    const float f = 1.0f / 24;
    const Case cases[] = {
        {"catch-up runs every frame the step holds", true, 0.1f, {f, f}, 0.1f - 2 * f},
        {"without catch-up one frame of the whole step", false, 0.1f, {0.1f}, 0.1f - 2 * f},
        {"the remainder is brought below a frame", false, 0.2f, {0.2f}, 0.2f - 4 * f},
        {"a step shorter than a frame runs none", true, 0.03f, {}, 0.03f},
        {"a step without end runs none", true, INFINITY, {}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded m(k400x300);
        std::vector<std::string> journal;
        SwfPtr<RecordingClip> clip(new RecordingClip(m.player.get(), &journal));
        SwfPtr<RootMovie> root(new RootMovie(m.player.get(), m.definition.get()));
        root->setRootClip(clip.get());
        EXPECT_FLOAT_EQ(root->getFrameDuration(), f);
        root->advance(c.step, c.catchUp);
        ASSERT_EQ(clip->times.size(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_FLOAT_EQ(clip->times[i], c.frames[i]);
        EXPECT_NEAR(root->getTimeRemainder(), c.left, 1e-5);
        EXPECT_EQ(root->isFirstFrameDone(), !c.frames.empty());
    }

    Loaded m(k400x300);
    SwfPtr<RootMovie> root(new RootMovie(m.player.get(), m.definition.get()));
    for (float ignored : {0.5f, 121.0f, 0.0f, -24.0f, NAN}) {
        root->setFrameRate(ignored);
        EXPECT_FLOAT_EQ(root->getFrameDuration(), f) << ignored;
        EXPECT_EQ(m.definition->getFrameRate(), 24.0f) << ignored;
    }
    for (float rate : {120.0f, 1.0f}) {
        root->setFrameRate(rate);
        EXPECT_FLOAT_EQ(root->getFrameDuration(), 1.0f / rate);
        EXPECT_EQ(m.definition->getFrameRate(), rate);
    }
}

// --- the first frame -------------------------------------------------------------------------

TEST(RootMovie, FirstFrame) {
    // Flash variables become string members of the root clip before its first frame.
    struct Variables {
        const char* text;
        std::vector<std::pair<const char*, const char*>> set;
        std::vector<const char*> unset;
    };
    const Variables variables[] = {
        {"a=1,b=hello", {{"a", "1"}, {"b", "hello"}}, {}},
        {"a=1,b", {{"a", "1"}}, {"b"}},
        {"no pairs", {}, {"no pairs"}},
        {"a=,=x", {{"a", ""}}, {"x"}},
    };
    for (const Variables& v : variables) {
        SCOPED_TRACE(v.text);
        Loaded m(k400x300);
        SwfPtr<RootMovie> root(m.definition->createInstance());
        ASSERT_TRUE(root);
        m.player->flashVariables() = SwfString(v.text);
        root->advance(1.0f / 24, true);
        for (const auto& [name, value] : v.set) {
            ASValue out;
            ASSERT_TRUE(root->getRootClip()->getMember(name, &out)) << name;
            SwfString scratch;
            EXPECT_STREQ(out.toString(scratch).c_str(), value) << name;
        }
        for (const char* name : v.unset) EXPECT_FALSE(root->getRootClip()->getMember(name, nullptr)) << name;
    }

    // onLoad reaches the root clip twice: from its own first advance and from the root.
    {
        const std::string onLoad = R"({"tag": "DoInitAction", "sprite_id": 0, "actions": [)" + pushStrings({"onLoad"}) +
                                   R"(, {"op": "DefineFunction", "name": "", "params": [], "body": [)" +
                                   pushStrings({"load"}) + ", " + op(kTrace) + R"(]}, )" + op(0x1D) + "]}";
        Loaded m(movieSpec(8000, 6000, 24 * 256, onLoad));
        SwfPtr<RootMovie> root(m.definition->createInstance());
        ASSERT_TRUE(root);
        root->advance(1.0f / 24, true);
        EXPECT_EQ(joined(m.traces()), "load, load");
        root->advance(1.0f / 24, true);
        EXPECT_EQ(joined(m.traces()), "load, load");
    }

    // Two instances of one definition are two roots, each with its own top clip and version.
    {
        Loaded m(k400x300);
        SwfPtr<RootMovie> a(m.definition->createInstance());
        SwfPtr<RootMovie> b(m.definition->createInstance());
        ASSERT_TRUE(a && b);
        EXPECT_NE(a.get(), b.get());
        EXPECT_NE(a->getRootClip(), b->getRootClip());
        EXPECT_EQ(m.player->getRootMovie(), b.get());
        for (RootMovie* root : {a.get(), b.get()}) {
            ASSERT_TRUE(root->getRootClip() && root->getRootClip()->isA(CLASS_SPRITE));
            ASValue version;
            ASSERT_TRUE(root->getRootClip()->getMember("$version", &version));
            SwfString scratch;
            EXPECT_STREQ(version.toString(scratch).c_str(), "IPHONE");
            EXPECT_EQ(root->getMovieVersion(), 10);
        }
    }
}

TEST(RootMovie, DisplaySequence) {
    std::vector<std::string> journal;
    RecordingHandler handler(&journal);
    PlayerContext::resetForTests();
    PlayerInitRecord init;
    PlayerContext* context = PlayerContext::getOrCreate(init);
    swftest::RecordingHost host;
    registerTagLoaders();
    swftest::MemorySource source(swftest::writeMovie(k400x300));
    SwfPtr<SwfPlayer> player(new SwfPlayer(context));
    SwfPtr<MovieDefImpl> definition(new MovieDefImpl(player.get(), 0, 0));
    definition->read(source.open());
    SwfPtr<RecordingClip> clip(new RecordingClip(player.get(), &journal));
    SwfPtr<RootMovie> root(new RootMovie(player.get(), definition.get()));
    root->setRootClip(clip.get());
    root->setViewport(0, 0, 800, 400);
    root->setDisplayViewport(0, 0, 800, 400, 2);

    // The first display runs the first frame, then draws.
    root->display();
    EXPECT_EQ(joined(journal), "construct, advance, event 10, perspective 55 8000x6000, blend 0, glyphs on, begin, "
                               "display, end, glyphs off");
    ASSERT_EQ(clip->times.size(), 1u);
    EXPECT_EQ(clip->times[0], 1.0f);
    // The frame rectangle mapped so that the display viewport shows the movie: 133 pixels of
    // screen left of it are 133 / 1.3325 movie pixels.
    const float sx = 533.0f / 400.0f;
    const float expected[8] = {0, 0, 800, 400, -133 * 20 / sx, 8000 * 800 / 533.0f - 133 * 20 / sx, 0, 6000};
    ASSERT_EQ(handler.begin.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(handler.begin[i], expected[i], 0.05) << i;
    EXPECT_NEAR(handler.scaleAtBegin, 4.0f / 3.0f, 1e-4);

    // Later displays only draw; an invisible root clip draws nothing.
    journal.clear();
    root->display();
    EXPECT_EQ(joined(journal), "perspective 55 8000x6000, blend 0, glyphs on, begin, display, end, glyphs off");
    journal.clear();
    clip->visible = false;
    root->display();
    EXPECT_EQ(joined(journal), "");
    clip->visible = true;

    // With its player gone the root skips the frame and says so once.
    player.reset();
    journal.clear();
    root->display();
    root->display();
    EXPECT_EQ(joined(journal), "");
    int skipped = 0;
    for (const std::string& line : host.lines) skipped += line.find("without a player") != std::string::npos;
    EXPECT_EQ(skipped, 1);
    root.reset();
    clip.reset();
    definition.reset();
    PlayerContext::resetForTests();
}

// --- the collector -----------------------------------------------------------------------------

TEST(RootMovie, AnUnreachableScriptCycleIsFreedWithinSecondsOfMovieTime) {
    // o = {}; o.me = o;
    const std::string cycle = pushStrings({"o"}) + R"(, {"op": "Push", "values": [["int", 0]]}, )" + op(0x43) + ", " +
                              op(0x1D) + ", " + pushStrings({"o"}) + ", " + op(kGetVariable) + ", " +
                              pushStrings({"me", "o"}) + ", " + op(kGetVariable) + ", " + op(0x4F);
    Loaded m(movieSpec(8000, 6000, 30 * 256, doAction(cycle)));
    SwfPtr<RootMovie> root(m.definition->createInstance());
    ASSERT_TRUE(root);
    root->advance(1.0f / 30, true);
    ASValue o;
    ASSERT_TRUE(root->getRootClip()->getMember("o", &o));
    SwfWeakPtr<ASObject> made(o.getObject());
    ASSERT_TRUE(made.get());
    // While the clip holds it, collections leave it and its link alone.
    for (int i = 0; i < 90; ++i) root->advance(1.0f / 30, true);
    ASValue me;
    ASSERT_TRUE(made.get() && made.get()->getMember("me", &me));
    EXPECT_EQ(me.getObject(), made.get());
    me.setUndefined();
    o.setUndefined();
    // The clip lets go of it: only the cycle holds it now.
    root->getRootClip()->setMember("o", ASValue());
    EXPECT_TRUE(made.get());
    float movieTime = 0;
    while (made.get() && movieTime < 10) {
        root->advance(1.0f / 30, true);
        movieTime += 1.0f / 30;
    }
    EXPECT_FALSE(made.get());
    EXPECT_LE(movieTime, 4.5f);
}

TEST(RootMovie, TheCollectorKeepsToItsBudgetOverAHundredThousandObjects) {
    Loaded m(k400x300);
    SwfPtr<RootMovie> root(m.definition->createInstance());
    ASSERT_TRUE(root);
    root->advance(1.0f / 24, true);
    const int32_t before = m.player->heapSize();
    // Unreachable objects that each hold themselves: counting alone never frees them.
    for (int i = 0; i < 100000; ++i) {
        ASObject* object = new ASObject(m.player.get());
        object->setMember("me", ASValue(object));
    }
    ASSERT_EQ(m.player->heapSize(), before + 100000);
    // Every step of 2.5 s is due a new marking, whether or not the last collection is done: a
    // collection still running is left to its slices, never finished at once.
    // A step is measured in this thread's processor time: on a loaded machine the thread may
    // wait for a processor for longer than the budget, which the slice's clock counts and ends
    // the slice sooner for, but which is no work of the collector's.
    auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    int steps = 0;
    int64_t longest = 0;
    double longestCpuMs = 0;
    double totalCpuMs = 0;
    while (m.player->heapSize() > before && steps < 400) {
        const double start = threadCpuMs();
        root->advance(2.5f, false);
        const double stepCpuMs = threadCpuMs() - start;
        longestCpuMs = std::max(longestCpuMs, stepCpuMs);
        totalCpuMs += stepCpuMs;
        ++steps;
        longest = std::max(longest, root->lastCollectorStepMs());
    }
    EXPECT_LE(m.player->heapSize(), before);
    // The clock is read every 1024 objects: a slice ends soon after its 10 ms, 11 to 14 ms of
    // processor time in a sanitizer build on an idle machine, of the 37 ms all the steps take.
    // On a machine busy with other jobs a step grew fourfold (a fixed bound of 35 ms failed
    // there), so the longest step is held against the steps' whole work: a collection done at
    // once, or in slices of twice the budget, would take half of it or more in one step.
    EXPECT_LT(longestCpuMs, totalCpuMs / 2) << steps << " steps";
    std::printf("collector: %d steps, longest %lld ms (%.1f of %.1f ms of processor time)\n", steps,
                static_cast<long long>(longest), longestCpuMs, totalCpuMs);
}

// --- Stage ---------------------------------------------------------------------------------------

TEST(RootMovie, StageAnswersTheMovieSize) {
    Loaded m(movieSpec(9600, 6400, 24 * 256, doAction(traceMembers("Stage", {"width", "WIDTH", "height", "scaleMode"}))));
    SwfPtr<RootMovie> root(m.definition->createInstance());
    ASSERT_TRUE(root);
    root->advance(1.0f / 24, true);
    EXPECT_EQ(joined(m.traces()), "480, 480, 320, undefined");
    // Without its root movie there is no size to answer.
    root.reset();
    ASValue width;
    EXPECT_FALSE(m.player->getStage()->getMember("width", &width));
    EXPECT_TRUE(width.isUndefined());
}

// --- the 3D pointer ------------------------------------------------------------------------------

TEST(RootMovie, APointerMissingThe3DSurfaceIsFarOffTheMovie) {
    Loaded m(k400x300);
    SwfPtr<RootMovie> root(new RootMovie(m.player.get(), m.definition.get()));
    ExternalPlacement placement;
    placement.player = m.player.get();
    root->setScreenPointer(200, 150, 0);
    // Without an engine scene behind the player there is no ray to meet the surface.
    int32_t x = 0, y = 0;
    placement.getMouse(&x, &y);
    EXPECT_EQ(x, -100000);
    EXPECT_EQ(y, -100000);
    float lx = 0, ly = 0;
    placement.getLocalMouse(nullptr, &lx, &ly);
    EXPECT_EQ(lx, -2000000.0f);
    EXPECT_EQ(ly, -2000000.0f);
}

} // namespace
