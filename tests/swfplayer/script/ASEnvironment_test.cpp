/*
 * Checks how ASEnvironment resolves names for scripts: splitting paths, then reading and writing
 * variables through with-stack objects, locals, the current target clip and the global object, and
 * finally changing the target and taking part in garbage collection. Tree builds a real player
 * with three nested clips, because paths are resolved by walking actual display lists. The
 * environment starts without a target, and the cases that need one set it first. Each case gets
 * its own Tree, so locals, members and generations do not carry over.
 */
#include "swfplayer/script/ASEnvironment.h"

#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/SpriteDefinition.h"
#include "swfplayer/script/ASObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace swfplayer;

namespace {

// A root movie whose top clip holds "menu", which holds "panel" with the member score = 7.
struct Tree {
    // The player must know its root movie, and the root movie its top clip, before names such as
    // _root and _level0 can be resolved. The clips are built from the top down, as each one needs
    // its parent's display list.
    Tree() : player(new SwfPlayer()), empty(new SpriteDefinition(player.get(), nullptr)) {
        root = new RootMovie(player.get());
        player->setRootMovie(root.get());
        top = clip(nullptr, "");
        root->setRootClip(top.get());
        menu = clip(top.get(), "menu");
        panel = clip(menu.get(), "panel");
        panel->setMember("score", number(7));
        environment.reset(new ASEnvironment(player.get()));
    }
    // Creates a clip from the shared empty definition and puts it on the parent's display list,
    // where path lookup finds it by name. A null parent makes the top clip, which the constructor
    // hands to the root movie instead.
    SwfPtr<sprite> clip(sprite* parent, const char* name) {
        // The cast is unchecked and relies on createSpriteInstance making a sprite.
        SwfPtr<sprite> c(static_cast<sprite*>(player->createSpriteInstance(empty.get(), root.get(), parent, 0)));
        c->setName(SwfString(name));
        if (parent) parent->displayList().addDisplayObject(c.get(), 1, false, nullptr, nullptr, nullptr, 0, 0);
        return c;
    }
    static ASValue number(double v) {
        ASValue value;
        value.setNumber(v);
        return value;
    }
    static ASValue object(ASObject* o) {
        ASValue value;
        value.setObject(o);
        return value;
    }
    // Members are destroyed in reverse order, so the environment goes first, then the clips, and
    // the player's reference last. The definition is also built from the player in the initializer
    // list, which needs the player declared before it.
    SwfPtr<SwfPlayer> player;
    SwfPtr<SpriteDefinition> empty;
    SwfPtr<RootMovie> root;
    SwfPtr<sprite> top, menu, panel;
    std::unique_ptr<ASEnvironment> environment;
    // An empty with-stack, for lookups made outside any with block.
    WithStack none;
};

TEST(ASEnvironment, SplitPath) {
    // A slash directly before the colon is dropped from the path, except in "/:x", where it is the
    // whole path and names the root. With no colon the last dot divides.
    const struct {
        const char* name;
        bool split;
        const char* path;
        const char* variable;
    } cases[] = {
        {"/menu/panel:score", true, "/menu/panel", "score"},
        {"/menu/panel/:score", true, "/menu/panel", "score"},
        {"/:x", true, "/", "x"},
        {"menu.panel.score", true, "menu.panel", "score"},
        // The last colon divides, even with dots before it.
        {"a.b:c", true, "a.b", "c"},
        {"score", false, "", ""},
    };
    for (const auto& c : cases) {
        SwfString path, variable;
        EXPECT_EQ(ASEnvironment::splitPath(SwfString(c.name), &path, &variable), c.split) << c.name;
        // When nothing was split, the contents of the two outputs are not part of what is checked.
        if (!c.split) continue;
        EXPECT_STREQ(path.c_str(), c.path) << c.name;
        EXPECT_STREQ(variable.c_str(), c.variable) << c.name;
    }
}

// Each case is a function run on a fresh Tree; its description doubles as the trace printed when
// an expectation fails.
TEST(ASEnvironment, Variables) {
    struct Case {
        const char* what;
        std::function<void(Tree&)> run;
    };
    const Case cases[] = {
        {"slash, colon and dotted paths from the target /menu read one member",
         [](Tree& s) {
             // Relative names start at the target, so "panel" is found as a child of menu, while a
             // leading slash or _root starts at the top clip.
             s.environment->setTarget(s.menu.get());
             for (const char* name : {"panel:score", "panel.score", "/menu/panel:score", "_root.menu.panel.score"})
                 EXPECT_EQ(s.environment->getVariable(SwfString(name), s.none).toNumber(), 7) << name;
             // Writes through the absolute slash form and reads back through the relative dotted
             // one, to show that both reach the same member and not two variables with different
             // names.
             s.environment->setVariable("/menu/panel:score", Tree::number(8), s.none);
             EXPECT_EQ(s.environment->getVariable("panel.score", s.none).toNumber(), 8);
             EXPECT_TRUE(s.environment->getVariable("panel.nothing", s.none).isUndefined());
         }},
        {"a dotted path unknown from the target reads through the global object",
         [](Tree& s) {
             s.environment->setTarget(s.menu.get());
             // A plain object and no clip: the dotted read can step through it, but it cannot
             // serve as the target of an assignment.
             SwfPtr<ASObject> package(new ASObject(s.player.get()));
             package->setMember("version", Tree::number(3));
             s.player->getGlobal()->setMember("game", Tree::object(package.get()));
             EXPECT_EQ(s.environment->getVariable("game.version", s.none).toNumber(), 3);
             // Assigning through a path that names no character is dropped.
             s.environment->setVariable("game.version", Tree::number(4), s.none);
             // Looks at the object itself, so a value stored elsewhere under the dotted name could
             // not hide a change here.
             EXPECT_EQ(package->findOwnMember("version")->toNumber(), 3);
         }},
        {"a local shadows a target member, and a with-stack object comes before both",
         [](Tree& s) {
             s.environment->setTarget(s.menu.get());
             s.menu->setMember("x", Tree::number(1));
             s.environment->addLocal("x", Tree::number(2));
             EXPECT_EQ(s.environment->getVariable("x", s.none).toNumber(), 2);
             // The assignment follows the same order as the read. It finds the local and changes
             // it to 3, and the member on menu keeps its 1.
             s.environment->setVariable("x", Tree::number(3), s.none);
             EXPECT_EQ(s.environment->getVariable("x", s.none).toNumber(), 3);
             EXPECT_EQ(s.menu->findOwnMember("x")->toNumber(), 1);

             SwfPtr<ASObject> scope(new ASObject(s.player.get()));
             scope->setMember("x", Tree::number(4));
             WithStack with;
             with.pushBack(WithStackEntry{SwfPtr<ASObject>(scope.get()), 0});
             // The second entry has no x, so the lookup must not stop at it; index then reports 0,
             // the entry where x was found.
             with.pushBack(WithStackEntry{SwfPtr<ASObject>(new ASObject(s.player.get())), 0});
             int32_t index = -1;
             EXPECT_EQ(s.environment->getVariable("x", with, &index).toNumber(), 4);
             EXPECT_EQ(index, 0);
             // With the stack passed in, the write goes to the scope object. The local x stays 3,
             // as the read with the empty stack shows.
             s.environment->setVariable("x", Tree::number(5), with);
             EXPECT_EQ(scope->findOwnMember("x")->toNumber(), 5);
             EXPECT_EQ(s.environment->getVariable("x", s.none).toNumber(), 3);
             // Names of locals and with-stack searches compare with case.
             EXPECT_EQ(s.environment->findLocal("X", true), -1);
         }},
        {"declareLocal in an inner frame adds a local of its own",
         [](Tree& s) {
             s.environment->addLocal("a", Tree::number(1));
             // This entry separates the outer frame from the inner one. declareLocal does not look
             // past it, so the first call adds a second "a" at index 2, and the repeated call
             // finds that one and adds nothing: 3 entries, not 4.
             s.environment->addLocal("", ASValue());
             s.environment->declareLocal("a");
             s.environment->declareLocal("a");
             EXPECT_EQ(s.environment->localVariables.size(), 3);
             EXPECT_EQ(s.environment->findLocal("a", false), 2);
             EXPECT_TRUE(s.environment->getVariable("a", s.none).isUndefined());
             // Assigns to the "a" of the inner frame; the outer one at index 0 still holds 1.
             s.environment->setLocal("a", Tree::number(6));
             EXPECT_EQ(s.environment->localVariables[0].value.toNumber(), 1);
         }},
        {"a plain name with no target and no local becomes a local",
         [](Tree& s) {
             s.environment->setVariable("fresh", Tree::number(9), s.none);
             EXPECT_EQ(s.environment->findLocal("fresh", true), 0);
             EXPECT_EQ(s.environment->getVariable("fresh", s.none).toNumber(), 9);
             // With no target, both member functions report failure through their result. The null
             // output pointer below shows that nothing is written in that case.
             EXPECT_FALSE(s.environment->setMemberOnTarget("fresh", Tree::number(1)));
             EXPECT_FALSE(s.environment->getMemberOnTarget("fresh", nullptr));
         }},
        {"the standard names, and this only for a character target",
         [](Tree& s) {
             SwfPtr<ASObject> plain(new ASObject(s.player.get()));
             s.environment->setTarget(plain.get());
             // For a target that is no character, "this" still has the object type but refers to
             // null, which is different from undefined.
             EXPECT_TRUE(s.environment->getVariable("this", s.none).isObject());
             EXPECT_EQ(s.environment->getVariable("this", s.none).getObject(), nullptr);
             EXPECT_EQ(s.environment->getCurrentCharacter(), nullptr);
             s.environment->setTarget(s.panel.get());
             EXPECT_EQ(s.environment->getVariable("this", s.none).getObject(), s.panel.get());
             EXPECT_EQ(s.environment->getVariable("_level0", s.none).getObject(), s.top.get());
             EXPECT_EQ(s.environment->getVariable("_global", s.none).getObject(), s.player->getGlobal());
             EXPECT_EQ(s.environment->getVariable("Stage", s.none).getObject(), s.player->getStage());
             // Works on the target directly, without looking at locals or a with-stack.
             EXPECT_TRUE(s.environment->setMemberOnTarget("y", Tree::number(2)));
             ASValue y;
             EXPECT_TRUE(s.environment->getMemberOnTarget("y", &y));
             EXPECT_EQ(y.toNumber(), 2);
         }},
        {"SetTarget: the empty string returns to the entry target; what is not a character leaves it",
         [](Tree& s) {
             s.environment->setTarget(s.menu.get());
             // Gives menu a member that can be found by name but is no character, for the "data"
             // step below.
             s.menu->setMember("data", Tree::object(new ASObject(s.player.get())));
             ASValue text;
             text.setString("panel");
             // The text is looked up as a path from the current target, menu. The second argument
             // is the target to return to when the text is empty.
             s.environment->setTargetFromValue(text, s.menu.get());
             EXPECT_EQ(s.environment->target.get(), s.panel.get());
             text.setString("");
             s.environment->setTargetFromValue(text, s.menu.get());
             EXPECT_EQ(s.environment->target.get(), s.menu.get());
             text.setString("data");
             // Passes top as the entry target while the current one is menu, so the check tells
             // "left unchanged" apart from "went back to the entry target". The number below is
             // tested the same way.
             s.environment->setTargetFromValue(text, s.top.get());
             EXPECT_EQ(s.environment->target.get(), s.menu.get());
             s.environment->setTargetFromValue(Tree::number(1), s.top.get());
             EXPECT_EQ(s.environment->target.get(), s.menu.get());
             // A value that holds a character selects it directly, with no path lookup.
             s.environment->setTargetFromValue(Tree::object(s.top.get()), s.menu.get());
             EXPECT_EQ(s.environment->target.get(), s.top.get());
             EXPECT_EQ(s.environment->findTargetFromValue(Tree::object(s.panel.get())), s.panel.get());
         }},
        {"the collector marks what the environment holds and lets go of older objects",
         [](Tree& s) {
             SwfPtr<ASObject> held(new ASObject(s.player.get()));
             s.environment->setTarget(s.menu.get());
             s.environment->addLocal("o", Tree::object(held.get()));
             s.environment->push(Tree::object(held.get()));
             s.environment->globalRegisters[2] = Tree::object(held.get());
             const int32_t next = s.player->getGeneration() + 1;
             // The player's generation is raised before mark, because mark stamps what it reaches
             // with the current number. The held object and menu were made under the older one, so
             // finding the new number on them proves they were reached.
             s.player->setGeneration(next);
             s.environment->mark();
             EXPECT_EQ(held->getGeneration(), next);
             EXPECT_EQ(s.menu->getGeneration(), next);
             // Objects stamped with next count as stale against next + 1. The test's own pointers
             // still keep them alive, so the references are cleared because of the generation and
             // not because the objects were destroyed.
             s.environment->clearStaleReferences(next + 1);
             EXPECT_EQ(s.environment->target.get(), nullptr);
             // The local's entry stays in the list and its value alone becomes undefined, so the
             // indexes of other locals do not shift. The stack slot and the register are treated
             // alike.
             EXPECT_TRUE(s.environment->localVariables[0].value.isUndefined());
             EXPECT_TRUE(s.environment->stack[0].isUndefined());
             EXPECT_TRUE(s.environment->globalRegisters[2].isUndefined());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree stage;
        c.run(stage);
    }
}

} // namespace
