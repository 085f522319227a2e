/*
 * Checks the player from its shared context through movie loading to garbage collection. The
 * context and the host interface are process-wide, so the fixture clears the context around each
 * test, and a test that needs a host declares it before the player so that it outlives it. The
 * loading tests write small movies to a temporary directory and count how often the host is asked
 * to open them. The collector cases share one order of calls: start a collection, mark from the
 * global object, then step until the pass is done.
 */
#include "swfplayer/base/FlashHostInterface.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/Stage.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/ASObject.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// Each test makes the context it needs and leaves none behind.
class PlayerTest : public ::testing::Test {
protected:
    // Resetting on both sides keeps tests independent of their order: a context left by one would
    // make the next getOrCreate return it and ignore the new record.
    PlayerTest() { PlayerContext::resetForTests(); }
    ~PlayerTest() override { PlayerContext::resetForTests(); }
};

TEST_F(PlayerTest, ContextPlayersAndBaseDirectory) {
    swftest::RecordingHost host;
    PlayerInitRecord first;
    first.hostInterface = &host;
    // The driver is only compared by address here, so the record's own address serves as a unique
    // non-null pointer. Nothing in this test may call through it.
    first.videoDriver = reinterpret_cast<quarra::IVideoDriver*>(&first);
    first.glyphTextureWidth = 512;
    first.glyphTextureHeight = 512;
    ASSERT_EQ(PlayerContext::get(), nullptr);
    PlayerContext* context = PlayerContext::getOrCreate(first);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(PlayerContext::get(), context);
    EXPECT_EQ(PlayerContext::getHostInterface(), &host);

    // A second record changes nothing.
    FlashHostInterface other;
    // This record carries another host and no driver, so an accidental overwrite would show in
    // both of the getters checked below.
    PlayerInitRecord second;
    second.hostInterface = &other;
    EXPECT_EQ(PlayerContext::getOrCreate(second), context);
    EXPECT_EQ(context->getVideoDriver(), first.videoDriver);
    EXPECT_EQ(PlayerContext::getHostInterface(), &host);

    // Players join in creation order and leave when they go.
    SwfPtr<SwfPlayer> a(new SwfPlayer(context));
    SwfPtr<SwfPlayer> b(new SwfPlayer(context));
    SwfPtr<SwfPlayer> c(new SwfPlayer(context));
    ASSERT_EQ(context->players().size(), 3);
    EXPECT_EQ(context->players()[0], a.get());
    EXPECT_EQ(context->players()[2], c.get());
    EXPECT_EQ(a->getContext(), context);
    // Removing the middle player must close the gap without reordering: c moves from index 2 to
    // index 1 and a stays at 0.
    b.reset();
    ASSERT_EQ(context->players().size(), 2);
    EXPECT_EQ(context->players()[0], a.get());
    EXPECT_EQ(context->players()[1], c.get());
    a.reset();
    c.reset();
    EXPECT_EQ(context->players().size(), 0);

    struct Case {
        const char* path;
        const char* expected;
    };
    // The directory is what precedes the file name, up to and including the last separator, which
    // may be a slash or a backslash. A bare file name has none and gives an empty string.
    const Case cases[] = {{"m.swf", ""}, {"a/b/m.swf", "a/b/"}, {"menus\\ui\\m.swf", "menus\\ui\\"}, {"/m.swf", "/"}};
    SwfPtr<SwfPlayer> player(new SwfPlayer(context));
    for (const Case& k : cases) {
        player->setBaseDirectory(k.path);
        EXPECT_STREQ(player->getBaseDirectory().c_str(), k.expected) << k.path;
    }
    // The last case above left "/", and after a null path the same value must still be read.
    player->setBaseDirectory(nullptr);
    EXPECT_STREQ(player->getBaseDirectory().c_str(), "/");
}

TEST_F(PlayerTest, PlayerObjects) {
    SwfPtr<SwfPlayer> player(new SwfPlayer());
    // The global object sits at heap index 0, the entry the collector cases below expect to
    // survive even unmarked.
    EXPECT_EQ(player->heapObject(0), player->getGlobal());
    ASSERT_NE(player->getStage(), nullptr);
    EXPECT_TRUE(player->getStage()->isA(CLASS_STAGE));
    EXPECT_TRUE(player->objectValue().getObject() != nullptr);
    EXPECT_TRUE(player->movieClipConstructor().isFunction());
    EXPECT_EQ(player->getCollectorState(), SwfPlayer::COLLECTOR_IDLE);
    EXPECT_EQ(player->getGeneration(), 1);

    // Stage answers the root movie's size, in any letter case, and nothing else.
    ASValue v;
    // No root movie is set yet, so there is no size to answer and even "width" is reported as not
    // found.
    EXPECT_FALSE(player->getStage()->getMember("width", &v));
    registerTagLoaders();
    // Sizes are in twips, 20 to a pixel: 9600 gives exactly 480, while 6401 / 20 = 320.05 must
    // come out as 321, which shows that a partial pixel counts as a whole one.
    swftest::MemorySource source(swftest::writeMovie(R"({"rect": [0, 9600, 0, 6401], "tags": [{"tag": "End"}]})"));
    SwfPtr<MovieDefImpl> definition(new MovieDefImpl(player.get(), 0, 0));
    definition->read(source.open());
    SwfPtr<RootMovie> root(new RootMovie(player.get(), definition.get()));
    player->setRootMovie(root.get());
    struct Case {
        const char* name;
        bool found;
        double value;
    };
    for (const Case& c : {Case{"width", true, 480}, Case{"WIDTH", true, 480}, Case{"height", true, 321},
                          Case{"scaleMode", false, 0}}) {
        ASValue out;
        EXPECT_EQ(player->getStage()->getMember(c.name, &out), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(out.toNumber(), c.value) << c.name;
        }
    }
}

std::string upper(std::string s) {
    // The parameter is unsigned char because std::toupper is undefined for negative values, which
    // a plain char may hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
    return s;
}

TEST_F(PlayerTest, LoadingMovies) {
    kztest::TempDir dir;
    const std::string path = dir.file("menu.swf");
    const std::vector<uint8_t> bytes = swftest::writeMovie(R"({"rect": [0, 9600, 0, 6400], "tags": [{"tag": "End"}]})");
    ASSERT_TRUE(kztest::writeFile(path, bytes.data(), bytes.size()));
    // The host opens any case of the path; the cache must keep the second ask from opening.
    swftest::RecordingHost host;
    SwfPtr<SwfPlayer> player(new SwfPlayer());

    // The result is a plain pointer that the test never releases; the player holds the reference
    // that keeps the definition alive.
    MovieDefinitionSub* loaded = player->loadDefinition(path.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getWidthPixels(), 480);
    EXPECT_EQ(host.opens, 1);
    EXPECT_EQ(host.lastMode, "rb");
    // The lookup ignores letter case, so the upper-case path must return the same object with the
    // open count still at 1.
    EXPECT_EQ(player->loadDefinition(upper(path).c_str()), loaded);
    EXPECT_EQ(host.opens, 1);

    // A file the host cannot open.
    const std::string missing = dir.file("missing.swf");
    EXPECT_EQ(player->loadDefinition(missing.c_str()), nullptr);
    EXPECT_TRUE(host.logged("error: file opener can't open '" + missing + "'\n"));
    // A host that refuses a path must lead to the same null result and the same message as a file
    // that does not exist.
    host.refuse = true;
    EXPECT_EQ(player->loadDefinition(dir.file("other.swf").c_str()), nullptr);
    EXPECT_TRUE(host.logged("error: file opener can't open '" + dir.file("other.swf") + "'\n"));
    host.refuse = false;

    // createMovie's reasons go to standard error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(player->createMovie(missing.c_str()), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("error: can't create a movie from '" + missing + "'\n"), std::string::npos) << err;
}

TEST_F(PlayerTest, LoadingWithoutAHostInterface) {
    swftest::RecordingHost host;
    SwfPtr<SwfPlayer> player(new SwfPlayer());
    // The player is made while the host is installed, then the interface is taken away, so the
    // load itself has to cope with having none. It is put back before the player is destroyed.
    swf_set_host_interface(nullptr);
    EXPECT_EQ(player->loadDefinition("menu.swf"), nullptr);
    swf_set_host_interface(&host);
    EXPECT_EQ(host.opens, 0);
}

TEST_F(PlayerTest, LeakedDefinitionsAreReportedAndDropped) {
    kztest::TempDir dir;
    const std::string path = dir.file("menu.swf");
    const std::vector<uint8_t> bytes = swftest::writeMovie(R"({"tags": [{"tag": "End"}]})");
    ASSERT_TRUE(kztest::writeFile(path, bytes.data(), bytes.size()));
    swftest::RecordingHost host;
    SwfPtr<SwfPlayer> player(new SwfPlayer());
    MovieDefinitionSub* definition = player->loadDefinition(path.c_str());
    ASSERT_NE(definition, nullptr);
    // Two references never given back.
    definition->addRef();
    definition->addRef();
    // A weak pointer shows whether the object is gone without adding a reference, which would
    // change the count in the report.
    SwfWeakPtr<MovieDefinitionSub> watch(definition);
    testing::internal::CaptureStdout();
    player.reset();
    std::string out = testing::internal::GetCapturedStdout();
    char expected[200];
    // The count is 3 because the player's own reference is added to the two taken above. The
    // address is formatted with %p here too, so the platform's spelling of pointers does not
    // matter.
    std::snprintf(expected, sizeof expected,
                  "memory leaks is found out: on exit MovieDefinitionSub ref_count > 1\nthis = 0x%p, ref_count = 3\n",
                  static_cast<void*>(definition));
    EXPECT_EQ(out, expected);
    // The definition is destroyed although two references were still counted: the player's end
    // overrides them.
    EXPECT_EQ(watch.get(), nullptr);
}

// Counts its own destruction.
class Tracked : public ASObject {
public:
    // The counter is borrowed, not owned. It must outlive the object, so each case declares deaths
    // before its player, whose destruction may still free tracked objects.
    Tracked(SwfPlayer* player, int* deaths) : ASObject(player), deaths_(deaths) {}
    ~Tracked() override { ++*deaths_; }

private:
    int* deaths_;
};

TEST_F(PlayerTest, IncrementalCollector) {
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    // Each case builds its own player, so heap sizes and collector states start fresh. INT64_MAX
    // is a deadline that never passes, which lets a step run its pass to the end.
    const Case cases[] = {
        {"a cycle is freed after its last outside reference",
         [] {
             int deaths = 0;
             SwfPtr<SwfPlayer> player(new SwfPlayer());
             {
                 SwfPtr<Tracked> a(new Tracked(player.get(), &deaths));
                 SwfPtr<Tracked> b(new Tracked(player.get(), &deaths));
                 a->setMember("next", ASValue(static_cast<ASObject*>(b.get())));
                 b->setMember("next", ASValue(static_cast<ASObject*>(a.get())));
             }
             // Both local pointers are gone, but the two objects still refer to each other, so
             // reference counting alone cannot free them.
             EXPECT_EQ(deaths, 0);
             player->startCollection();
             // Marking from the global object reaches neither a nor b, so the pass treats both as
             // garbage and breaks the cycle.
             player->getGlobal()->mark();
             player->collectStep(INT64_MAX);
             EXPECT_EQ(deaths, 2);
         }},
        {"what the global object reaches stays, and so does index 0",
         [] {
             int deaths = 0;
             SwfPtr<SwfPlayer> player(new SwfPlayer());
             ASObject* global = player->getGlobal();
             {
                 SwfPtr<Tracked> kept(new Tracked(player.get(), &deaths));
                 SwfPtr<Tracked> inner(new Tracked(player.get(), &deaths));
                 kept->setMember("inner", ASValue(static_cast<ASObject*>(inner.get())));
                 global->setMember("kept", ASValue(static_cast<ASObject*>(kept.get())));
             }
             // Several rounds show that survival does not depend on the first marking: the objects
             // are marked anew after every start.
             for (int round = 0; round < 3; ++round) {
                 player->startCollection();
                 global->mark();
                 player->collectStep(INT64_MAX);
             }
             EXPECT_EQ(deaths, 0);
             // Without any marking everything but index 0 goes.
             player->startCollection();
             player->collectStep(INT64_MAX);
             EXPECT_EQ(player->heapObject(0), global);
             EXPECT_EQ(player->heapSize(), 1);
         }},
        {"a passed deadline stops after 1024 entries and the next step resumes",
         [] {
             int deaths = 0;
             SwfPtr<SwfPlayer> player(new SwfPlayer());
             for (int i = 0; i < 3000; ++i) {
                 // Nothing but the player's heap keeps the object once t goes out of scope, so
                 // freeing its entry destroys it.
                 SwfPtr<Tracked> t(new Tracked(player.get(), &deaths));
             }
             const int32_t size = player->heapSize();
             player->startCollection();
             // The walk begins at the last index and runs down, so the newest objects are examined
             // first.
             EXPECT_EQ(player->getCollectorCursor(), size - 1);
             // A deadline of 0 has already passed, yet a step still handles one batch of 1024
             // entries before it stops. Those are the newest ones, all tracked objects, so exactly
             // 1024 die.
             player->collectStep(0);
             EXPECT_EQ(player->getCollectorState(), SwfPlayer::COLLECTOR_PASS1);
             EXPECT_EQ(player->getCollectorCursor(), size - 1 - 1024);
             EXPECT_EQ(deaths, 1024);
             player->collectStep(0);
             EXPECT_EQ(player->getCollectorCursor(), size - 1 - 2048);
             // The remaining 3000 - 2048 = 952 tracked objects and the player's own older entries
             // are handled in this one step.
             player->collectStep(INT64_MAX);
             EXPECT_EQ(deaths, 3000);
             // The player's own Stage object was not marked either, and is still held: a
             // second pass follows.
             EXPECT_EQ(player->getCollectorState(), SwfPlayer::COLLECTOR_PASS2);
             player->collectStep(INT64_MAX);
             EXPECT_EQ(player->getCollectorState(), SwfPlayer::COLLECTOR_IDLE);
             EXPECT_EQ(player->heapSize(), 1);
         }},
        {"an object held elsewhere sets the flag and runs pass 2",
         [] {
             int deaths = 0;
             SwfPtr<SwfPlayer> player(new SwfPlayer());
             SwfPtr<Tracked> held(new Tracked(player.get(), &deaths));
             // No local pointer is kept to the child, so after the collector drops its heap entry
             // only the held object's member keeps it alive.
             ASObject* child = new Tracked(player.get(), &deaths);
             held->setMember("child", ASValue(child));
             // A reached object pointing at the held one keeps its link until pass 2 drops it.
             SwfPtr<Tracked> reached(new Tracked(player.get(), &deaths));
             reached->setMember("held", ASValue(static_cast<ASObject*>(held.get())));
             player->getGlobal()->setMember("reached", ASValue(static_cast<ASObject*>(reached.get())));
             player->startCollection();
             player->getGlobal()->mark();
             // Both removed from the display since the marking.
             player->markUnreached(held.get());
             player->markUnreached(child);
             player->collectStep(INT64_MAX);
             EXPECT_TRUE(player->getCollectorFlag());
             EXPECT_EQ(player->getCollectorState(), SwfPlayer::COLLECTOR_PASS2);
             EXPECT_EQ(deaths, 1);   // the child, let go by the held object
             ASValue link;
             ASSERT_TRUE(reached->getMember("held", &link));
             // Pass 1 leaves links in reached objects alone, so the member still names the held
             // object between the two steps.
             EXPECT_EQ(link.getObject(), held.get());
             player->collectStep(INT64_MAX);
             EXPECT_EQ(player->getCollectorState(), SwfPlayer::COLLECTOR_IDLE);
             ASSERT_TRUE(reached->getMember("held", &link));
             EXPECT_TRUE(link.isUndefined());
             // The one reference left is the test's own pointer: neither the heap nor the reached
             // object's member holds the object any more.
             EXPECT_EQ(held->getRefCount(), 1);
         }},
        {"markUnreached makes a reached object go",
         [] {
             int deaths = 0;
             SwfPtr<SwfPlayer> player(new SwfPlayer());
             SwfWeakPtr<ASObject> watch;
             SwfPtr<Tracked> holder(new Tracked(player.get(), &deaths));
             player->getGlobal()->setMember("holder", ASValue(static_cast<ASObject*>(holder.get())));
             {
                 SwfPtr<Tracked> removed(new Tracked(player.get(), &deaths));
                 holder->setMember("removed", ASValue(static_cast<ASObject*>(removed.get())));
                 // Only a weak pointer leaves this scope, so the heap and the holder's member are
                 // the strong references the collector has to undo.
                 watch = removed.get();
             }
             player->startCollection();
             player->getGlobal()->mark();
             // The marking reached this object through holder. Taking the mark back makes it
             // garbage while holder, still marked, survives, hence one death and not two.
             player->markUnreached(watch.get());
             while (player->getCollectorState() != SwfPlayer::COLLECTOR_IDLE) player->collectStep(INT64_MAX);
             EXPECT_EQ(deaths, 1);
             EXPECT_EQ(watch.get(), nullptr);
         }},
        {"the full collection at destruction leaves nothing behind",
         [] {
             int deaths = 0;
             SwfPtr<SwfPlayer> player(new SwfPlayer());
             SwfPtr<Tracked> a(new Tracked(player.get(), &deaths));
             SwfPtr<Tracked> b(new Tracked(player.get(), &deaths));
             a->setMember("next", ASValue(static_cast<ASObject*>(b.get())));
             b->setMember("next", ASValue(static_cast<ASObject*>(a.get())));
             // The global object reaches the cycle, so an ordinary collection would keep it.
             // Destroying the player must free it all the same, even with a collection half done.
             player->getGlobal()->setMember("a", ASValue(static_cast<ASObject*>(a.get())));
             player->startCollection();   // left running
             a.reset();
             b.reset();
             player.reset();
             EXPECT_EQ(deaths, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
    }
}

} // namespace
