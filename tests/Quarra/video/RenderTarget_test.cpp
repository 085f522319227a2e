/*
 * Tests the driver's stack of render targets, the turning of projections for a rotated screen, and
 * the placement of the main target within that screen. The targets are test doubles that log binds
 * and orientations, while the driver records the viewports applied to it. A test fills the stack
 * directly, drives it through push, pop, orientation or resize calls, then compares the records
 * and the targets' own state. The later tests rest on one mapping between target and screen
 * coordinates, which is checked first by itself.
 */
#include "quarra/video/IRenderTarget.h"

#include "quarra/video/IVideoDriver.h"

#include "../core/EngineTestSupport.h"
#include "DriverTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarra;
using drivertest::RecordingDriver;
using drivertest::RecordingTarget;
using drivertest::ScreenTarget;

namespace {

// Members are destroyed in reverse order, so the engine, declared first, outlives the driver and
// the targets still on its stack.
class RenderTargets : public testing::Test {
protected:
    // A stack of exactly the targets given, the first being the main one.
    void stack(std::initializer_list<RefPtr<IRenderTarget>> targets) {
        // Replaces the stack without going through push or pop. The records are cleared
        // afterwards, so a test sees just the calls it makes itself.
        driver->targets().assign(targets.begin(), targets.end());
        log.clear();
        driver->viewports.clear();
    }

    kztest::ScopedEngine engine;
    RefPtr<RecordingDriver> driver{new RecordingDriver(nullptr)};
    std::vector<std::string> log;
};

// Spells a rectangle as left, top, right, bottom, so a failed comparison prints readable numbers.
std::string text(const rect& r) {
    return "(" + std::to_string(r.UpperLeftCorner.X) + ", " + std::to_string(r.UpperLeftCorner.Y) + ", " +
           std::to_string(r.LowerRightCorner.X) + ", " + std::to_string(r.LowerRightCorner.Y) + ")";
}

} // namespace

// The log pins the order of calls. A push binds the new target without unbinding the one beneath.
// A pop unbinds the top before it binds the next one down, and that second bind does not carry the
// push mark.
TEST_F(RenderTargets, PushBindsAndPopUnbindsAndRebinds) {
    RefPtr<IRenderTarget> main(new RecordingTarget(driver.get(), "main", &log));
    RefPtr<IRenderTarget> a(new RecordingTarget(driver.get(), "a", &log));
    RefPtr<IRenderTarget> b(new RecordingTarget(driver.get(), "b", &log));
    stack({main});

    driver->pushRenderTarget(a);
    driver->pushRenderTarget(b);
    EXPECT_EQ(driver->getCurrentRenderTarget(), b.get());
    EXPECT_EQ(driver->getRenderTargetCount(), 3u);
    // The flag must be down again once the push has returned.
    EXPECT_EQ(driver->getDriverFlags() & EDF_PUSHING_TARGET, 0u);

    EXPECT_EQ(driver->popRenderTarget(), b);
    EXPECT_EQ(driver->popRenderTarget(), a);
    EXPECT_EQ(log, (std::vector<std::string>{"bind a+push", "bind b+push", "unbind b", "bind a", "unbind a",
                                             "bind main"}));
    EXPECT_EQ(driver->getCurrentRenderTarget(), main.get());
    // A count of 1 is the local pointer alone: neither the stack nor the handle returned by the
    // pop still holds the target.
    EXPECT_EQ(b->getReferenceCount(), 1) << "the popped target is handed back";
}

// With one target left, a pop returns it and leaves it in place, so callers may pop too often
// without losing the screen.
TEST_F(RenderTargets, TheMainTargetIsNeverPoppedAndAnEmptyStackGivesNull) {
    RefPtr<IRenderTarget> main(new RecordingTarget(driver.get(), "main", &log));
    stack({main});
    EXPECT_EQ(driver->popRenderTarget(), main);
    EXPECT_EQ(driver->popRenderTarget(), main);
    EXPECT_EQ(driver->getRenderTargetCount(), 1u);
    EXPECT_TRUE(log.empty()) << "nothing is unbound or bound";

    stack({});
    EXPECT_EQ(driver->popRenderTarget(), nullptr);
    EXPECT_EQ(driver->getMainRenderTarget(), nullptr);
    // Pushing null onto the empty stack adds no entry.
    driver->pushRenderTarget(nullptr);
    EXPECT_EQ(driver->getRenderTargetCount(), 0u);
}

TEST_F(RenderTargets, ViewportsAreClampedToTheTargetAndAppliedWhenCurrent) {
    RefPtr<IRenderTarget> main(new RecordingTarget(driver.get(), "main", &log, 1024, 768));
    RefPtr<IRenderTarget> other(new RecordingTarget(driver.get(), "other", &log, 1024, 768));
    // A new target starts with a viewport that covers it completely.
    EXPECT_EQ(main->getViewport(), rect(0, 0, 1024, 768));
    stack({main});

    // The lower right corner is cut to the target's size, and the upper left is raised to 0 and
    // then pulled back to the lower right if it lies beyond. So (-5, 10, 2000, 5) becomes (0, 5,
    // 1024, 5). The last case shows which limit wins: a lower right of -5 stays, and the upper
    // left follows it to -5.
    const struct {
        rect in, stored;
    } cases[] = {
        {rect(-5, 10, 2000, 5), rect(0, 5, 1024, 5)},
        {rect(10, 20, 30, 40), rect(10, 20, 30, 40)},
        {rect(900, 700, 1100, 800), rect(900, 700, 1024, 768)},
        {rect(50, 60, 40, 30), rect(40, 30, 40, 30)},
        {rect(-10, -10, -5, -5), rect(-5, -5, -5, -5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.in));
        driver->viewports.clear();
        main->setViewport(c.in);
        EXPECT_EQ(text(main->getViewport()), text(c.stored));
        ASSERT_EQ(driver->viewports.size(), 1u) << "the current target applies it";
        EXPECT_EQ(driver->viewports[0], c.stored);
    }
    // A target below the top stores its viewport without applying it.
    driver->viewports.clear();
    // This target was not put on the stack, so it cannot be the current one.
    other->setViewport(rect(1, 2, 3, 4));
    EXPECT_EQ(other->getViewport(), rect(1, 2, 3, 4));
    EXPECT_TRUE(driver->viewports.empty());
}

// Of the five calls three reach the target: the repeated 1 changes nothing, and 4 lies outside the
// orientations 0 to 3 and leaves no trace.
TEST_F(RenderTargets, TheSameOrientationTwiceLeavesTheMainTargetAlone) {
    RefPtr<RecordingTarget> main(new RecordingTarget(driver.get(), "main", &log));
    stack({RefPtr<IRenderTarget>(main.get())});
    driver->setScreenOrientation(1);
    driver->setScreenOrientation(1);
    driver->setScreenOrientation(4);
    driver->setScreenOrientation(3);
    driver->setScreenOrientation(0);
    EXPECT_EQ(main->orientations, (std::vector<uint32_t>{1, 3, 0}));
    EXPECT_EQ(driver->getScreenOrientation(), 0u);
}

// A turn acts on the projected x and y, after the projection, and leaves z alone. For the point
// used here the plain result is (5, -10.5), so orientation 1 must give (10.5, 5), 2 gives (-5,
// 10.5) and 3 gives (-10.5, -5).
TEST_F(RenderTargets, ProjectionsAreTurnedForTheScreenWhileOnlyTheMainTargetIsPushed) {
    RefPtr<IRenderTarget> main(new RecordingTarget(driver.get(), "main", &log));
    RefPtr<IRenderTarget> offscreen(new RecordingTarget(driver.get(), "off", &log));
    stack({main});
    // A general projection: (x, y, z) -> (2x + 0.5z + 1, 3y - 0.25z + 2, ...).
    matrix4 projection;
    projection[0] = 2;
    projection[5] = 3;
    projection[8] = 0.5f;
    projection[9] = -0.25f;
    projection[12] = 1;
    projection[13] = 2;
    const vector3d p(1.5f, -4, 2);
    const vector3d plain = projection.transformVect(p);
    const float x = plain.X, y = plain.Y;

    const struct {
        uint32_t orientation;
        float x, y;
    } cases[] = {{0, x, y}, {1, -y, x}, {2, -x, -y}, {3, y, -x}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        driver->setScreenOrientation(c.orientation);
        matrix4 turned = projection;
        // The elements no longer form an identity, so the flag that claims so must be down before
        // the matrix is used.
        turned.setDefinitelyIdentityMatrix(false);
        driver->applyScreenOrientation(turned);
        const vector3d q = turned.transformVect(p);
        EXPECT_FLOAT_EQ(q.X, c.x);
        EXPECT_FLOAT_EQ(q.Y, c.y);
        EXPECT_FLOAT_EQ(q.Z, plain.Z);
    }
    // An identity projection loses its flag once turned.
    matrix4 identity;
    driver->applyScreenOrientation(identity);
    EXPECT_FALSE(identity.getDefinitelyIdentityMatrix());
    // The loop left the orientation at 3, which maps (x, y) to (y, -x): (1, 2) becomes (2, -1).
    EXPECT_EQ(identity.transformVect(vector3d(1, 2, 0)), vector3d(2, -1, 0));

    // With an off-screen target pushed the projection stays as it is.
    driver->pushRenderTarget(offscreen);
    // The orientation is still 3 here, so it is the pushed target alone that keeps the matrix
    // unturned.
    matrix4 untouched = projection;
    driver->applyScreenOrientation(untouched);
    EXPECT_EQ(untouched.transformVect(p), plain);
    matrix4 flagged;
    driver->applyScreenOrientation(flagged);
    EXPECT_TRUE(flagged.getDefinitelyIdentityMatrix());
}

// --- the main target's placement ---------------------------------------------------------------

TEST_F(RenderTargets, ScreenMappingInvertsInEveryOrientation) {
    for (uint32_t o = 0; o < 4; ++o) {
        SCOPED_TRACE(o);
        // The numbers are the origin, 10 and 20, then the total margin on each axis, 24 and 68,
        // then the orientation. The far margins are what remains: 24 - 10 = 14 and 68 - 20 = 48.
        SScreenPlacement placement{10, 20, 24, 68, o};
        const int32_t w = 1000, h = 700;
        // Corners, a point near an edge and one outside the target: the mapping does not clamp, so
        // the outside point must come back too.
        for (const vector2di& p : {vector2di(0, 0), vector2di(1000, 700), vector2di(3, 697), vector2di(-7, 5)}) {
            const vector2di s = IScreenRenderTarget::toScreen(p, placement, w, h);
            EXPECT_EQ(IScreenRenderTarget::fromScreen(s, placement, w, h), p);
        }
        const rect r(5, 6, 300, 400);
        const rect s = IScreenRenderTarget::toScreen(r, placement, w, h);
        // A turn can swap which corner is the upper left, so the mapped corners have to be put in
        // order again. Width and height may trade places, which is why the area is compared.
        EXPECT_TRUE(s.isValid()) << "rectangles stay ordered";
        EXPECT_EQ(s.getWidth() * s.getHeight(), r.getWidth() * r.getHeight());
        EXPECT_EQ(IScreenRenderTarget::fromScreen(s, placement, w, h), r);
    }
    // The formulas themselves, on a 1024 x 768 screen.
    SScreenPlacement p{10, 20, 24, 68, 1};
    // With 1000 + 24 = 1024, the target's x axis runs up the screen from 1024 - 10 = 1014, and the
    // origin's Y of 20 becomes the screen's x.
    EXPECT_EQ(IScreenRenderTarget::toScreen(vector2di(0, 0), p, 1000, 700), vector2di(20, 1014));
    p.Orientation = 2;
    EXPECT_EQ(IScreenRenderTarget::toScreen(vector2di(0, 0), p, 1000, 700), vector2di(1014, 748));
    p.Orientation = 3;
    // Here the target's y runs against the screen's x, starting from 768 - 20 = 748, and the
    // origin's X of 10 becomes the screen's y.
    EXPECT_EQ(IScreenRenderTarget::toScreen(vector2di(0, 0), p, 1000, 700), vector2di(748, 10));
}

TEST_F(RenderTargets, TurningTheMainTargetKeepsItsPlaceAndItsViewportInTheScreen) {
    RefPtr<ScreenTarget> main(new ScreenTarget(driver.get(), 1000, 700));
    main->setPlacement(SScreenPlacement{10, 20, 24, 68, 0});
    stack({RefPtr<IRenderTarget>(main.get())});
    main->setViewport(rect(100, 50, 600, 650));
    // Takes both areas in screen coordinates before any turn; they are the fixed points that each
    // later orientation is measured against.
    const rect screenViewport = main->toScreen(main->getViewport());
    const rect screenTarget = main->toScreen(rect(0, 0, 1000, 700));
    EXPECT_EQ(screenTarget, rect(10, 20, 1010, 720));

    // A quarter turn: the target keeps the same screen area in its new axes.
    driver->setScreenOrientation(1);
    // The margin totals trade places. The new x origin is the old far margin below, 68 - 20 = 48,
    // and the new y origin is the old x origin, 10.
    EXPECT_EQ(main->getPlacement(), (SScreenPlacement{48, 10, 68, 24, 1}));
    EXPECT_EQ(main->getWidth(), 700);
    EXPECT_EQ(main->getHeight(), 1000);
    EXPECT_EQ(main->toScreen(rect(0, 0, 700, 1000)), screenTarget);
    // The stored viewport itself does change, to (50, 100, 650, 600), so that it covers the same
    // part of the screen in the new axes.
    EXPECT_EQ(main->toScreen(main->getViewport()), screenViewport);
    EXPECT_EQ(driver->viewports.back(), main->getViewport()) << "the main target is current";

    // All the way round restores placement and viewport.
    for (uint32_t o : {2u, 3u, 0u}) {
        driver->setScreenOrientation(o);
        EXPECT_EQ(main->toScreen(main->getViewport()), screenViewport) << o;
        EXPECT_EQ(main->toScreen(rect(0, 0, main->getWidth(), main->getHeight())), screenTarget) << o;
    }
    EXPECT_EQ(main->getPlacement(), (SScreenPlacement{10, 20, 24, 68, 0}));
    EXPECT_EQ(main->getWidth(), 1000);
    EXPECT_EQ(main->getHeight(), 700);
    EXPECT_EQ(main->getViewport(), rect(100, 50, 600, 650));

    // A half turn from 0 straight to 2 keeps the sizes and mirrors the origin into the margins.
    driver->setScreenOrientation(2);
    // Each origin becomes the opposite margin: 24 - 10 = 14 and 68 - 20 = 48. The totals stay as
    // they are.
    EXPECT_EQ(main->getPlacement(), (SScreenPlacement{14, 48, 24, 68, 2}));
    EXPECT_EQ(main->toScreen(main->getViewport()), screenViewport);
}

TEST_F(RenderTargets, ResizingKeepsAFullViewportFullAndAPartialOneAsItWas) {
    // A target without margins (as the null driver's) follows the screen.
    RefPtr<IRenderTarget> plain(new RecordingTarget(driver.get(), "main", &log, 800, 600));
    stack({plain});
    // The viewport covers the whole 800 x 600 target before this call, so it grows along with it.
    // Once it is set to a part, a resize keeps its corners except where the clamp cuts them.
    driver->onResize(1024, 768);
    EXPECT_EQ(plain->getWidth(), 1024);
    EXPECT_EQ(plain->getHeight(), 768);
    EXPECT_EQ(plain->getViewport(), rect(0, 0, 1024, 768));
    plain->setViewport(rect(10, 10, 200, 100));
    driver->onResize(640, 480);
    EXPECT_EQ(plain->getViewport(), rect(10, 10, 200, 100));
    driver->onResize(100, 50);
    EXPECT_EQ(plain->getViewport(), rect(10, 10, 100, 50)) << "clamped to the smaller target";

    // In a landscape orientation the screen's width is the target's height.
    RefPtr<ScreenTarget> turned(new ScreenTarget(driver.get(), 768, 1024));
    stack({RefPtr<IRenderTarget>(turned.get())});
    driver->setScreenOrientation(1);
    // The orientation call above has already turned the target, so placement, size and viewport
    // are set again: no margins, and 768 x 1024 for a 1024 x 768 screen.
    turned->setPlacement(SScreenPlacement{0, 0, 0, 0, 1});
    turned->setSize(768, 1024);
    turned->setViewport(rect(0, 0, 768, 1024));
    driver->onResize(1280, 720);
    EXPECT_EQ(turned->getWidth(), 720);
    EXPECT_EQ(turned->getHeight(), 1280);
    EXPECT_EQ(turned->getViewport(), rect(0, 0, 720, 1280));
    EXPECT_EQ(driver->viewports.back(), rect(0, 0, 720, 1280));
}

// Three resizes in a row, each starting from the result of the one before.
TEST_F(RenderTargets, ResizingAPlacedTargetKeepsItsOriginWhereTheScreenAllows) {
    RefPtr<ScreenTarget> main(new ScreenTarget(driver.get(), 1000, 700));
    main->setPlacement(SScreenPlacement{10, 20, 24, 68, 0});
    stack({RefPtr<IRenderTarget>(main.get())});
    main->setViewport(rect(0, 0, 1000, 700));

    // A smaller screen cuts the target at its far side.
    driver->onResize(800, 600);
    // The origin stays and the far margins are used up, so the totals equal the origin: 800 - 10 =
    // 790 wide and 600 - 20 = 580 high.
    EXPECT_EQ(main->getPlacement(), (SScreenPlacement{10, 20, 10, 20, 0}));
    EXPECT_EQ(main->getWidth(), 790);
    EXPECT_EQ(main->getHeight(), 580);
    EXPECT_EQ(main->getViewport(), rect(0, 0, 790, 580));

    // A larger one leaves the target's size and grows the margins.
    driver->onResize(2048, 1536);
    // The target does not grow back to its first size; the margins take the rest, 2048 - 790 =
    // 1258 and 1536 - 580 = 956.
    EXPECT_EQ(main->getPlacement(), (SScreenPlacement{10, 20, 1258, 956, 0}));
    EXPECT_EQ(main->getWidth(), 790);
    EXPECT_EQ(main->getHeight(), 580);

    // A screen that ends before the origin pulls the origin in.
    driver->onResize(5, 8);
    // The origin is limited to the screen's size, 5 and 8, which leaves no room for the target.
    // Its size becomes 0, not negative, and the full viewport shrinks to an empty one.
    EXPECT_EQ(main->getPlacement(), (SScreenPlacement{5, 8, 5, 8, 0}));
    EXPECT_EQ(main->getWidth(), 0);
    EXPECT_EQ(main->getHeight(), 0);
    EXPECT_EQ(main->getViewport(), rect(0, 0, 0, 0));
}
