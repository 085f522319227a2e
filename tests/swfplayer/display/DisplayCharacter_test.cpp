#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/ExternalPlacement.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/BitmapCharacter.h"
#include "swfplayer/movie/CharacterDefinition.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/SoundSample.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/Globals.h"
#include "swfplayer/text/FontDefinition.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// A definition with a fixed bound (twips) that counts what is drawn of it.
class BoxDefinition : public CharacterDefinition {
public:
    // Only the maxima are set, so the box starts at the origin and w and h are its size in twips.
    BoxDefinition(SwfPlayer* player, float w, float h) : CharacterDefinition(player) {
        bound.xmax = w;
        bound.ymax = h;
    }
    void getBound(SwfRect* r) override { *r = bound; }
    // All four edges count as inside. The point is expected in the definition's own space, already
    // taken back through the character's matrix.
    bool pointTestLocal(float x, float y) override {
        return x >= bound.xmin && x <= bound.xmax && y >= bound.ymin && y <= bound.ymax;
    }
    void display(DisplayCharacter*) override { ++draws; }
    SwfRect bound;
    int draws = 0;
};

// The least movie clip the base needs: class id 2, its children's world matrices updated with
// its own, and the mouse state of a root clip.
class TestClip : public DisplayCharacter {
public:
    // A clip enters itself in its parent's children, but as a plain pointer that keeps nothing
    // alive. Whoever builds the tree must hold the clips for as long as the parent may walk the
    // list.
    TestClip(SwfPlayer* player, TestClip* parent) : DisplayCharacter(player, parent, 0, CLASS_SPRITE) {
        if (parent) parent->children.push_back(this);
    }
    bool isA(int32_t id) const override { return id == CLASS_SPRITE || DisplayCharacter::isA(id); }
    // The clip's own world matrix comes first because each child builds on its parent's. In the
    // other order the children would combine with the stale one.
    void updateWorldMatrix() override {
        DisplayCharacter::updateWorldMatrix();
        for (DisplayCharacter* c : children) c->updateWorldMatrix();
    }
    void updateWorldColorTransform() override {
        DisplayCharacter::updateWorldColorTransform();
        for (DisplayCharacter* c : children) c->updateWorldColorTransform();
    }
    // A clip with a parent leaves the answer to the base class. A clip without one ends the chain
    // and gives the position stored in it, so tests set the mouse on the topmost clip.
    void getMouseState(int32_t* x, int32_t* y, int32_t* buttons) override {
        if (getParent()) return DisplayCharacter::getMouseState(x, y, buttons);
        *x = mouseX;
        *y = mouseY;
        *buttons = 0;
    }
    std::vector<DisplayCharacter*> children;
    int32_t mouseX = 0, mouseY = 0;
};

// A missing member is a test failure but not a fatal one, since a function that returns a value
// cannot use ASSERT. The caller then goes on with the number of an untouched ASValue.
double number(ASObject* o, const char* name) {
    ASValue v;
    EXPECT_TRUE(o->getMember(name, &v)) << name;
    return v.toNumber();
}

std::string text(ASObject* o, const char* name) {
    ASValue v;
    EXPECT_TRUE(o->getMember(name, &v)) << name;
    return v.toCString();
}

// One tolerance serves all six entries, although the translations are twips and the others plain
// factors.
bool near(const SwfMatrix& a, const SwfMatrix& b, float tolerance) {
    return std::fabs(a.a - b.a) < tolerance && std::fabs(a.b - b.b) < tolerance && std::fabs(a.c - b.c) < tolerance &&
           std::fabs(a.d - b.d) < tolerance && std::fabs(a.tx - b.tx) < tolerance && std::fabs(a.ty - b.ty) < tolerance;
}

// A root clip, a clip named "menu" under it, shapes in the menu (one 150.7 pixels wide, one of
// width 0) and a shape of its own.
struct Scene {
    Scene() {
        root = new TestClip(nullptr, nullptr);
        menu = new TestClip(nullptr, root.get());
        menu->setName("menu");
        // 3014 twips are 3014 / 20 = 150.7 pixels and 400 twips are 20 pixels. The fraction lets
        // the tests tell a truncated width from the exact one.
        box = new BoxDefinition(nullptr, 3014, 400);
        flat = new BoxDefinition(nullptr, 0, 400);
        shape = new GenericCharacter(nullptr, box.get(), menu.get(), 1);
        flatShape = new GenericCharacter(nullptr, flat.get(), menu.get(), 2);
        other = new GenericCharacter(nullptr, box.get(), menu.get(), 3);
        // A GenericCharacter does not enter itself in a TestClip's list, so the menu is given its
        // children here. Without this, a change to the menu's matrix would not be passed down to
        // the shapes.
        menu->children = {shape.get(), flatShape.get(), other.get()};
    }
    SwfPtr<TestClip> root, menu;
    SwfPtr<BoxDefinition> box, flat;
    SwfPtr<GenericCharacter> shape, flatShape, other;
};

TEST(DisplayCharacter, StandardProperties) {
    Scene s;
    ASValue v;
    struct Case {
        const char* what;
        std::function<void(Scene&)> run;
    };
    const Case cases[] = {
        {"no parent: _target / and _parent null",
         [](Scene& s) {
             EXPECT_EQ(text(s.root.get(), "_target"), "/");
             ASValue p;
             ASSERT_TRUE(s.root->getMember("_parent", &p));
             EXPECT_TRUE(p.isNull());
         }},
        {"named and unnamed paths",
         [](Scene& s) {
             EXPECT_EQ(text(s.menu.get(), "_target"), "/menu");
             // An unnamed character still takes up a step in the path, under the fixed word
             // noname.
             EXPECT_EQ(text(s.shape.get(), "_target"), "/menu/noname");
             ASValue p;
             ASSERT_TRUE(s.shape->getMember("..", &p));
             EXPECT_EQ(p.getObject(), s.menu.get());
             ASSERT_TRUE(s.shape->getMember("_root", &p));
             EXPECT_EQ(p.getObject(), s.root.get());
             ASSERT_TRUE(s.shape->getMember(".", &p));
             EXPECT_EQ(p.getObject(), s.shape.get());
         }},
        {"_x 10.5 is 210 twips",
         [](Scene& s) {
             s.shape->setMember("_x", ASValue(10.5));
             EXPECT_EQ(s.shape->matrix().tx, 210.0f);
             EXPECT_EQ(number(s.shape.get(), "_x"), 10.5);
             // The write gives this shape a matrix of its own. The sibling made from the same
             // definition must not notice, so its matrix stays the shared one.
             EXPECT_TRUE(s.shape->ownsMatrix());
             EXPECT_FALSE(s.other->ownsMatrix());
         }},
        {"NaN and Infinity to _x store 0",
         [](Scene& s) {
             for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
                 // 7 goes in first and leaves tx at 140. The 0 found afterwards thus shows that
                 // the bad value was stored as 0 and not simply ignored.
                 s.shape->setMember("_x", ASValue(7));
                 s.shape->setMember("_x", ASValue(bad));
                 EXPECT_EQ(s.shape->matrix().tx, 0.0f);
             }
             s.shape->setMember("_y", ASValue("not a number"));
             EXPECT_EQ(s.shape->matrix().ty, 0.0f);
         }},
        {"_width: 150.7 pixels read 150, 0 and below change nothing",
         [](Scene& s) {
             EXPECT_EQ(number(s.shape.get(), "_width"), 150);
             EXPECT_EQ(number(s.shape.get(), "_height"), 20);
             for (double ignored : {0.0, -5.0}) {
                 s.shape->setMember("_width", ASValue(ignored));
                 // An ignored write must not even make a private matrix, because a character that
                 // owns its matrix is treated as one moved by script.
                 EXPECT_FALSE(s.shape->ownsMatrix());
             }
             // The new scale is worked out from the exact width: 301.4 / 150.7 = 2. Dividing by
             // the truncated 150 that a read returns would give 2.0093 and miss the tolerance.
             s.shape->setMember("_width", ASValue(301.4));
             EXPECT_NEAR(s.shape->matrix().a, 2.0f, 1e-5f);
             EXPECT_NEAR(number(s.shape.get(), "_xscale"), 200, 1e-3);
             s.shape->setMember("_height", ASValue(10));
             EXPECT_NEAR(s.shape->matrix().d, 0.5f, 1e-5f);
         }},
        {"_width on a character of width 0 collapses its x scale",
         [](Scene& s) {
             // There is no width to divide by, so the x scale becomes 0 instead of infinity. The y
             // scale must stay as it was.
             s.flatShape->setMember("_width", ASValue(50));
             EXPECT_EQ(s.flatShape->matrix().a, 0.0f);
             EXPECT_EQ(s.flatShape->matrix().d, 1.0f);
         }},
        {"_alpha 50 gives only this character a transform of its own",
         [](Scene& s) {
             s.shape->setMember("_alpha", ASValue(50));
             EXPECT_TRUE(s.shape->ownsColorTransform());
             // Row 3 is alpha and column 0 its multiplier, so 50 percent is stored as 0.5.
             EXPECT_FLOAT_EQ(s.shape->colorTransform().m[3][0], 0.5f);
             EXPECT_FLOAT_EQ(number(s.shape.get(), "_alpha"), 50);
             // Characters without a transform of their own all point at one shared identity
             // object, hence the comparison of addresses. The check after it makes sure that the
             // write went into a private copy and left the shared object at 1.
             EXPECT_EQ(&s.other->colorTransform(), &DisplayCharacter::identityColorTransform());
             EXPECT_FLOAT_EQ(DisplayCharacter::identityColorTransform().m[3][0], 1.0f);
         }},
        {"_name: a string names, a number empties",
         [](Scene& s) {
             s.shape->setMember("_name", ASValue("panel"));
             EXPECT_EQ(text(s.shape.get(), "_target"), "/menu/panel");
             // The number is not turned into the text 5. The name becomes empty, and the path
             // falls back to noname.
             s.shape->setMember("_name", ASValue(5));
             EXPECT_EQ(text(s.shape.get(), "_name"), "");
             EXPECT_EQ(text(s.shape.get(), "_target"), "/menu/noname");
         }},
        {"constant names",
         [](Scene& s) {
             EXPECT_EQ(text(s.shape.get(), "_droptarget"), "/_root");
             EXPECT_EQ(text(s.menu.get(), "_URL"), "swfplayer");
             ASValue q;
             ASSERT_TRUE(s.shape->getMember("_highquality", &q));
             EXPECT_TRUE(q.isBool() && q.toBool());
             ASSERT_TRUE(s.shape->getMember("_focusrect", &q));
             EXPECT_TRUE(q.isBool() && !q.toBool());
             EXPECT_EQ(number(s.shape.get(), "_soundbuftime"), 0);
             // The write is accepted and dropped: the next read still gives 0, and no plain member
             // hides the constant.
             s.shape->setMember("_soundbuftime", ASValue(9));
             EXPECT_EQ(number(s.shape.get(), "_soundbuftime"), 0);
             // A null result pointer is allowed when the question is just whether the name exists.
             // A shape has no current frame, so the lookup fails.
             EXPECT_FALSE(s.shape->getMember("_currentframe", nullptr));
         }},
        {"_visible",
         [](Scene& s) {
             s.shape->setMember("_visible", ASValue(0));
             EXPECT_FALSE(s.shape->visible);
             ASValue q;
             ASSERT_TRUE(s.shape->getMember("_visible", &q));
             EXPECT_TRUE(q.isBool() && !q.toBool());
         }},
        {"a parent's _x shows in the child's world matrix",
         [](Scene& s) {
             s.shape->setMember("_x", ASValue(1));
             EXPECT_EQ(s.shape->getWorldMatrix().tx, 20.0f);
             // The shape's own 1 pixel is 20 twips and the menu's 10 pixels are 200, which makes
             // 220. The shape was not touched again, so the menu's change has to reach it.
             s.menu->setMember("_x", ASValue(10));
             EXPECT_EQ(s.shape->getWorldMatrix().tx, 220.0f);
             s.menu->setMember("_alpha", ASValue(50));
             s.shape->setMember("_alpha", ASValue(50));
             // Multipliers combine down the chain: 0.5 from the menu times 0.5 from the shape is
             // 0.25.
             EXPECT_FLOAT_EQ(s.shape->getWorldColorTransform().m[3][0], 0.25f);
         }},
        {"read-only names become plain members",
         [](Scene& s) {
             s.shape->setMember("_currentframe", ASValue(4));
             EXPECT_NE(s.shape->findOwnMember("_currentframe"), nullptr);
             EXPECT_EQ(number(s.shape.get(), "_currentframe"), 4);
             // The path is normally computed, but once a script has stored a member of that name
             // the stored value wins on reading.
             s.shape->setMember("_target", ASValue("elsewhere"));
             EXPECT_EQ(text(s.shape.get(), "_target"), "elsewhere");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Most cases write to the characters they are given. A new Scene for each keeps a matrix
        // or name set by one case from deciding the next.
        Scene fresh;
        c.run(fresh);
    }
}

TEST(DisplayCharacter, ScaleAndRotationRoundTrips) {
    struct Case {
        const char* what;
        float sx, sy, degrees;
    };
    const Case cases[] = {
        {"identity", 1, 1, 0},        {"rotated", 1, 1, 30},          {"rotated, unequal scales", 2, 0.5f, 90},
        {"mirrored in x", -1, 1, 0},  {"mirrored and rotated", -1.5f, 1, 40},
        {"mirrored in y and rotated", 1, -2, 115}, {"upside down", 0.25f, 3, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwfPtr<DisplayCharacter> d(new DisplayCharacter(nullptr, nullptr, 1, CLASS_DISPLAY_CHARACTER));
        SwfMatrix m;
        m.setScaleRotation(c.sx, c.sy, c.degrees * 3.1415927f / 180);
        // The translation takes no part in scale or rotation. It is set so that the comparison
        // also catches a setter that rebuilds the matrix and loses it.
        m.tx = 100;
        m.ty = -40;
        d->setMatrix(m);
        // Each property is written back with the value just read, which must leave the matrix as
        // it was. The three writes follow each other on one character and are all compared with
        // the starting matrix, so drift adds up and a mirror lost by one setter shows.
        for (const char* name : {"_xscale", "_yscale", "_rotation"}) {
            d->setMember(name, ASValue(number(d.get(), name)));
            EXPECT_TRUE(near(d->matrix(), m, 1e-4f)) << name;
        }
    }
    // A clip turned a quarter with twice its width reads as such.
    SwfPtr<DisplayCharacter> d(new DisplayCharacter(nullptr, nullptr, 1, CLASS_DISPLAY_CHARACTER));
    SwfMatrix m;
    // After a quarter turn the diagonal entries are nearly 0. The scales can be right here only if
    // they are taken from the lengths of the matrix columns and not from a and d alone.
    m.setScaleRotation(2, 0.5f, 3.1415927f / 2);
    d->setMatrix(m);
    EXPECT_NEAR(number(d.get(), "_xscale"), 200, 1e-3);
    EXPECT_NEAR(number(d.get(), "_yscale"), 50, 1e-3);
    EXPECT_NEAR(number(d.get(), "_rotation"), 90, 1e-3);
}

// The _xmouse an independent numpy computation gives for a clip under the root clip, with the
// clip's translation (twips), z and rotations, on a movie of w x h pixels.
double numpyXMouse(int w, int h, int mx, int my, float tx, float ty, float z, float yRot, float xRot) {
    // The program puts the eye 1000 units in front of the stage centre and the pointer on the
    // plane z = 0, measured from that centre in twips. It cuts the ray through both with the
    // clip's plane, whose normal is the third column of A, takes the hit back through the inverse
    // of A and divides by 20. The stage's half size is halved in whole pixels first: 480 gives
    // 240, then 4800 twips.
    const std::string program = R"(
import sys, numpy as np
w, h, mx, my, tx, ty, z, yr, xr = [float(v) for v in sys.argv[1:]]
hw, hh = (int(w) // 2) * 20.0, (int(h) // 2) * 20.0
def rot(axis, deg):
    a = np.radians(deg); c, s = np.cos(a), np.sin(a)
    m = np.eye(4)
    if axis == 'y': m[0, 0], m[0, 2], m[2, 0], m[2, 2] = c, s, -s, c
    else: m[1, 1], m[1, 2], m[2, 1], m[2, 2] = c, -s, s, c
    return m
T = np.eye(4); T[0, 3], T[1, 3] = -hw, -hh
C = np.eye(4); C[0, 3], C[1, 3], C[2, 3] = tx, ty, z
A = T @ C @ rot('y', yr) @ rot('x', xr)
p0 = np.array([0, 0, -1000.0]); p1 = np.array([mx * 20 - hw, my * 20 - hh, 0])
o = A[:3, 3]; n = A[:3, 2] / np.linalg.norm(A[:3, 2])
d = p1 - p0; t = n.dot(o - p0) / n.dot(d)
i = np.append(p0 + t * d, 1.0)
print(repr((np.linalg.inv(A) @ i)[0] / 20))
)";
    char args[256];
    // The order must match the unpacking of sys.argv in the program. The format %g keeps six
    // significant digits, enough for the short values passed in here.
    std::snprintf(args, sizeof args, "%d %d %d %d %g %g %g %g %g", w, h, mx, my, tx, ty, z, yRot, xRot);
    int status = -1;
    std::string out = swftest::python(program, args, &status);
    // The program's output is the failure message, so a Python error can be read in the test log.
    EXPECT_EQ(status, 0) << out;
    return std::strtod(out.c_str(), nullptr);
}

// Sets up a player whose root movie is empty and 9600 x 6400 twips, or 480 x 320 pixels, in size.
// The clip called top has no parent, so it is the end of the chain and the place where tests set
// the mouse.
class MouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loaders have to be registered before the definition reads the movie's tags further
        // down.
        registerTagLoaders();
        swftest::MemorySource source(swftest::writeMovie(R"({"rect": [0, 9600, 0, 6400], "tags": [{"tag": "End"}]})"));
        player = new SwfPlayer();
        definition = new MovieDefImpl(player.get(), 0, 0);
        definition->read(source.open());
        root = new RootMovie(player.get(), definition.get());
        player->setRootMovie(root.get());
        top = new TestClip(player.get(), nullptr);
    }
    SwfPtr<SwfPlayer> player;
    SwfPtr<MovieDefImpl> definition;
    SwfPtr<RootMovie> root;
    SwfPtr<TestClip> top;
};

TEST_F(MouseTest, FlatAndThreeDimensionalMouse) {
    // The numbers below and the arguments to the numpy program rest on this stage size, so nothing
    // after it makes sense if it is wrong.
    ASSERT_EQ(definition->getWidthPixels(), 480);
    top->mouseX = 300;
    top->mouseY = 100;
    SwfPtr<TestClip> clip(new TestClip(player.get(), top.get()));
    SwfPtr<GenericCharacter> shape(new GenericCharacter(player.get(), nullptr, clip.get(), 1));
    SwfMatrix m;
    m.setScaleRotation(2, 2, 0);
    m.tx = 2000;
    m.ty = 1000;
    clip->setMatrix(m);
    // A shape reports the stage position, a flat clip its own space.
    EXPECT_EQ(number(shape.get(), "_xmouse"), 300);
    // 300 pixels are 6000 twips. Less the translation of 2000 and divided by the scale of 2 that
    // is 2000 twips, or 100 pixels. The y value comes out at 25 in the same way.
    EXPECT_EQ(number(clip.get(), "_xmouse"), (6000 - 2000) / 2 / 20.0);
    EXPECT_EQ(number(clip.get(), "_ymouse"), (2000 - 1000) / 2 / 20.0);

    // An external placement of an ancestor gives the pointer instead.
    ExternalPlacement placement;
    // The fraction shows that the mapped position is cut to whole pixels: 140.7 is read as 140.
    placement.mappedX = 140.7f;
    placement.mappedY = 60;
    top->getOrCreateExtras()->external3DPlacement = &placement;
    EXPECT_EQ(number(shape.get(), "_xmouse"), 140);
    // The extras hold a plain pointer to a local object. It is cleared so that the cases below use
    // the real mouse again and nothing points to the placement once the test ends.
    top->extras()->external3DPlacement = nullptr;

    struct Case {
        float tx, ty, z, yRot, xRot;
        int mx, my;
    };
    const Case cases[] = {{2000, 1000, 0, 30, 0, 300, 100}, {4800, 3200, 500, 30, 0, 260, 200},
                          {1000, 500, -300, -45, 20, 50, 300}};
    // The same clip serves all cases, so each one sets everything that matters: a fresh matrix
    // that drops the earlier scale of 2, the depth, both rotations and the pointer.
    for (const Case& c : cases) {
        SwfMatrix t;
        t.tx = c.tx;
        t.ty = c.ty;
        clip->setMatrix(t);
        CharacterExtras* extras = clip->getOrCreateExtras();
        extras->is3D = true;
        extras->z = c.z;
        extras->yRotation = c.yRot;
        extras->xRotation = c.xRot;
        top->mouseX = c.mx;
        top->mouseY = c.my;
        double expected = numpyXMouse(480, 320, c.mx, c.my, c.tx, c.ty, c.z, c.yRot, c.xRot);
        // The tolerance grows with the result, because a steeply tilted plane can put the hit far
        // out, where single precision leaves a larger absolute error.
        EXPECT_NEAR(number(clip.get(), "_xmouse"), expected, 1e-3 * (1 + std::fabs(expected)));
    }

    // Turned a quarter about y, the plane holds the ray through the centre column.
    SwfMatrix centre;
    // 4800 twips is half the stage width, and pointer column 240 is the same place. The ray then
    // runs inside the plane and never crosses it at a single point, so both coordinates give the
    // fixed value -100000 instead of a division by 0.
    centre.tx = 4800;
    clip->setMatrix(centre);
    clip->extras()->yRotation = 90;
    clip->extras()->xRotation = 0;
    clip->extras()->z = 0;
    top->mouseX = 240;
    top->mouseY = 40;
    EXPECT_EQ(number(clip.get(), "_xmouse"), -100000);
    EXPECT_EQ(number(clip.get(), "_ymouse"), -100000);
}

TEST_F(MouseTest, ChainsDeeperThanSixtyFourUseTheNearestAncestors) {
    top->mouseX = 333;
    top->mouseY = 111;
    // 70 nested clips whose six outermost ones are moved: only the 64 nearest count for a 3D
    // clip at the bottom, which then reads as if the outer ones were not there.
    std::vector<SwfPtr<TestClip>> deep{top};
    // With top at index 0 the chain ends at index 69, so the 64 nearest clips, counting the bottom
    // one, are indices 6 to 69.
    for (int i = 1; i < 70; ++i) deep.push_back(new TestClip(player.get(), deep.back().get()));
    // These are indices 0 to 5, just outside the counted 64. If any of them were included, its
    // shift of 37 pixels would change the result.
    for (int i = 0; i < 6; ++i) deep[i]->setMember("_x", ASValue(37));
    // The comparison chain has 64 clips in all, so none of it is cut off. It has its own topmost
    // clip, which needs the same mouse position.
    std::vector<SwfPtr<TestClip>> shallow{new TestClip(player.get(), nullptr)};
    shallow[0]->mouseX = 333;
    shallow[0]->mouseY = 111;
    for (int i = 1; i < 64; ++i) shallow.push_back(new TestClip(player.get(), shallow.back().get()));
    for (TestClip* bottom : {deep.back().get(), shallow.back().get()}) {
        CharacterExtras* extras = bottom->getOrCreateExtras();
        extras->is3D = true;
        extras->yRotation = 25;
    }
    double expected = number(shallow.back().get(), "_xmouse");
    // Guards the next check: if the rotation had no effect, both chains would return the raw 333
    // and agree for the wrong reason.
    EXPECT_NE(expected, 333);
    // Exact equality is fair, since both readings go through the same arithmetic on 64 equal
    // matrices.
    EXPECT_EQ(number(deep.back().get(), "_xmouse"), expected);
}

TEST(DisplayCharacter, DeadParentActsAsRoot) {
    SwfPtr<GenericCharacter> child;
    {
        SwfPtr<TestClip> parent(new TestClip(nullptr, nullptr));
        parent->setName("gone");
        parent->setMember("_x", ASValue(50));
        // The child's link to its parent does not keep the parent alive. When the block ends the
        // parent is destroyed, and getParent must give null and not the old address.
        child = new GenericCharacter(nullptr, nullptr, parent.get(), 4);
        parent->children.push_back(child.get());
        child->setMember("_x", ASValue(1));
        // 50 pixels from the parent and 1 of its own: 1000 + 20 = 1020 twips.
        EXPECT_EQ(child->getWorldMatrix().tx, 1020.0f);
        parent->children.clear();
    }
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(text(child.get(), "_target"), "/");
    ASValue p;
    ASSERT_TRUE(child->getMember("_parent", &p));
    EXPECT_TRUE(p.isNull());
    EXPECT_EQ(child->getRootClip(), child.get());
    child->setMember("_x", ASValue(2));
    // The parent's 1000 twips are gone from the sum, which leaves 2 x 20 = 40.
    EXPECT_EQ(child->getWorldMatrix().tx, 40.0f);
}

TEST(DisplayCharacter, BoundsDisplayAndCallback) {
    SwfPtr<BoxDefinition> box(new BoxDefinition(nullptr, 200, 100));
    SwfPtr<DisplayCharacter> bare(new DisplayCharacter(nullptr, nullptr, 1, CLASS_DISPLAY_CHARACTER));
    bare->setMember("_x", ASValue(30));
    SwfRect r;
    // A value is left in the rectangle on purpose. Without a definition the bounds must be written
    // as empty, neither left alone nor moved by the character's 600 twips.
    r.xmax = 9;
    bare->getBounds(&r);
    EXPECT_EQ(r.xmin, 0);
    EXPECT_EQ(r.xmax, 0);
    EXPECT_EQ(r.ymax, 0);
    EXPECT_EQ(bare->getWidth(), 0);

    SwfPtr<DisplayCharacter> shape(box->createCharacterInstance(nullptr, 5));
    ASSERT_TRUE(shape);
    EXPECT_TRUE(shape->isA(CLASS_GENERIC_CHARACTER) && shape->isA(CLASS_DISPLAY_CHARACTER) && shape->isA(CLASS_OBJECT));
    EXPECT_FALSE(shape->isA(CLASS_SPRITE));
    EXPECT_FALSE(shape->needsAdvance);
    EXPECT_EQ(shape->id, 5);
    shape->setMember("_x", ASValue(10));
    shape->setMember("_rotation", ASValue(90));
    shape->getBounds(&r);
    // The turn takes a local point (x, y) to (200 - y, x). The box of 200 by 100 therefore covers
    // 100 to 200 across and 0 to 200 down.
    EXPECT_NEAR(r.xmin, 100, 1e-3);
    EXPECT_NEAR(r.xmax, 200, 1e-3);
    EXPECT_NEAR(r.ymax, 200, 1e-3);
    // Hit tests go through the inverse of the matrix into the definition's space.
    EXPECT_EQ(shape->findMouseEntity(150, 50), shape.get());
    // Back in local space (150, 150) is (150, 50), inside the box. The point (250, 50) of the next
    // check becomes (50, -50), above its top edge.
    EXPECT_TRUE(shape->hitTestPoint(150, 150));
    EXPECT_FALSE(shape->hitTestPoint(250, 50));

    struct Seen {
        int calls = 0;
        DisplayCharacter* character = nullptr;
        float tx = 0;
    } seen;
    // The lambda captures nothing and gets its state through the user pointer. That state is a
    // local, so it has to live as long as the shape may be displayed.
    shape->setDisplayCallback(
        [](const DisplayCallbackRecord& record, void* user) {
            auto* s = static_cast<Seen*>(user);
            ++s->calls;
            s->character = record.character;
            s->tx = record.worldMatrix->tx;
        },
        &seen);
    shape->display();
    EXPECT_EQ(box->draws, 1);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.character, shape.get());
    EXPECT_EQ(seen.tx, 200.0f);
    // An invisible character skips the callback as well as the drawing, so both counts must stay
    // at 1.
    shape->visible = false;
    shape->display();
    EXPECT_EQ(box->draws, 1);
    EXPECT_EQ(seen.calls, 1);
}

TEST(CharacterDefinition, ClassIdsAndPlayerLink) {
    SwfPtr<CharacterDefinition> plain(new CharacterDefinition(nullptr));
    SwfPtr<MovieDefImpl> movie(new MovieDefImpl(nullptr, 0, 0));
    SwfPtr<FontDefinition> font(new FontDefinition(nullptr));
    struct Case {
        const char* what;
        CharacterDefinition* definition;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"character", plain.get(), {10}},
        {"movie", movie.get(), {8, 9, 10}},
        {"font", font.get(), {19, 10}},
    };
    for (const Case& c : cases) {
        // Every id from 0 to 40 is asked for, not just the expected ones, so a class that also
        // claims a foreign id fails.
        for (int id = 0; id <= 40; ++id) {
            bool expected = std::find(c.ids.begin(), c.ids.end(), id) != c.ids.end();
            EXPECT_EQ(c.definition->isA(id), expected) << c.what << " " << id;
        }
    }
    // The base keeps the caller's rectangle.
    SwfRect r;
    // The values 3 and 4 are marks: they can survive the call only if the base writes nothing.
    r.xmin = 3;
    r.xmax = 4;
    plain->getBound(&r);
    EXPECT_EQ(r.xmin, 3);
    EXPECT_EQ(r.xmax, 4);
    EXPECT_FALSE(plain->pointTestLocal(0, 0));
    EXPECT_EQ(plain->getBoundClass(nullptr), nullptr);

    // A definition outliving its player makes instances without one.
    SwfPtr<SwfPlayer> player(new SwfPlayer());
    SwfPtr<BoxDefinition> box(new BoxDefinition(player.get(), 40, 60));
    SwfPtr<DisplayCharacter> alive(box->createCharacterInstance(nullptr, 1));
    EXPECT_EQ(alive->getPlayer(), player.get());
    EXPECT_EQ(box->getPlayer(), player.get());
    // This drops the last strong reference. Neither the definition nor the living instance may
    // hold the player, or the link would not read null afterwards.
    player.reset();
    EXPECT_EQ(box->getPlayer(), nullptr);
    int32_t before = box->getRefCount();
    SwfPtr<DisplayCharacter> orphan(box->createCharacterInstance(nullptr, 2));
    EXPECT_EQ(orphan->getPlayer(), nullptr);
    // An instance holds exactly one strong reference to its definition. The count was taken with
    // the first instance alive, so the difference belongs to the new one.
    EXPECT_EQ(box->getRefCount(), before + 1);
    // The bound is fetched from the definition when the instance is made, and that has to work
    // without a player too.
    EXPECT_EQ(static_cast<GenericCharacter*>(orphan.get())->cachedBound().ymax, 60);
    EXPECT_EQ(orphan->getDefinition(), box.get());
}

} // namespace
