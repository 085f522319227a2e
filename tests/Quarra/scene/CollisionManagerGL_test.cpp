// Screen positions against what GL rasterises: a point drawn through a camera's projection and
// view lands on the pixel projectToScreen names, and a point on a screen point's ray lands on
// that pixel, with the viewport the OpenGL ES driver's render target gives, on headless Mesa.
#include "../video/ProgrammableGLFixture.h"

#include "quarra/core/Matrix4.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CCollisionManager.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICuller.h"

#include "SceneTestKit.h"

#include <gtest/gtest.h>

#include <random>

using namespace quarra;
using namespace progtest;

namespace {

// Position is a vec4 fed with three floats; GL fills the absent w with 1, so the translation and
// perspective parts of Transform apply. A point size of 1.0 keeps each draw to a single pixel.
const char* const kPointVertex = R"(attribute vec4 Position;
uniform mat4 Transform;
void main() { gl_Position = Transform * Position; gl_PointSize = 1.0; }
)";
const char* const kPointFragment = R"(precision mediump float;
void main() { gl_FragColor = vec4(1.0); }
)";

// The compile status is not read here: a shader that failed to compile makes the link fail, which
// PointProbe reports through ok.
GLuint compile(GLenum kind, const char* text) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// Draws single points with its own program and finds the pixel each lights.
class PointProbe {
public:
    PointProbe() {
        program_ = glCreateProgram();
        const GLuint v = compile(GL_VERTEX_SHADER, kPointVertex), f = compile(GL_FRAGMENT_SHADER, kPointFragment);
        glAttachShader(program_, v);
        glAttachShader(program_, f);
        // A binding takes effect only at the next link, so it has to come before glLinkProgram;
        // lit() then feeds the position through index 0.
        glBindAttribLocation(program_, 0, "Position");
        glLinkProgram(program_);
        // Attached shaders are only flagged for deletion, and go when the program does.
        glDeleteShader(v);
        glDeleteShader(f);
        GLint linked = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        ok = linked != 0;
    }
    ~PointProbe() { glDeleteProgram(program_); }

    // The top-left-origin pixel the point lights in the viewport, or (-1, -1).
    vector2di lit(GLuint framebuffer, const rect& viewport, int32_t targetHeight, const matrix4& transform,
                  const vector3d& p) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // GL counts viewport rows from the bottom of the target.
        glViewport(viewport.UpperLeftCorner.X, targetHeight - viewport.LowerRightCorner.Y, viewport.getWidth(),
                   viewport.getHeight());
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        // The scissor box and the colour mask also limit glClear, so both are reset before it;
        // otherwise a pixel from an earlier call could survive and be found instead.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program_);
        glUniformMatrix4fv(glGetUniformLocation(program_, "Transform"), 1, GL_FALSE, transform.pointer());
        // With no buffer bound, the last argument of glVertexAttribPointer is read as a client
        // memory address and not as an offset into a buffer.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        const float position[3] = {p.X, p.Y, p.Z};
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, position);
        glDrawArrays(GL_POINTS, 0, 1);
        glDisableVertexAttribArray(0);
        glUseProgram(0);
        const int32_t w = viewport.getWidth(), h = viewport.getHeight();
        // Four bytes per pixel keep every row a multiple of 4, so GL's default pack alignment adds
        // no padding.
        std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
        glReadPixels(viewport.UpperLeftCorner.X, targetHeight - viewport.LowerRightCorner.Y, w, h, GL_RGBA,
                     GL_UNSIGNED_BYTE, pixels.data());
        // Rows arrive bottom first, hence the flip: with h = 64, row 0 is returned as y = 63. Red
        // is 0 where cleared and 255 where drawn, so 128 separates the two. The result is relative
        // to the viewport's own corner.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (pixels[(size_t(y) * size_t(w) + size_t(x)) * 4] > 128) return {x, h - 1 - y};
        return {-1, -1};
    }

    bool ok = false;

private:
    GLuint program_ = 0;
};

} // namespace

using CollisionManagerGL = ProgrammableFixture;

TEST_F(CollisionManagerGL, ScreenPositionsMatchTheRasterisedPixels) {
    PointProbe probe;
    ASSERT_TRUE(probe.ok);
    // Declared before the culler that takes its address, so it is destroyed after it.
    scenetest::Trace trace;
    RefPtr<ICuller> culler(new scenetest::RecordingCuller(&trace));
    RefPtr<CSceneManager> manager(new CSceneManager(driver, nullptr, culler.get(), nullptr, nullptr, nullptr));
    RefPtr<CCameraSceneNode> eye(new CCameraSceneNode(1, {12, -30, 20}, {0, 0, 0}, false));
    manager->getRootSceneNode()->addChild(eye.get());
    manager->setActiveCamera(eye.get());
    eye->setUpVector({0, 0, 1});
    eye->setFOV(1.0f);
    // The matrices are brought up to date before transform is built from them below.
    eye->updateAbsoluteTransformation(0);
    eye->updateMatrices();
    CCollisionManager* collision = manager->getCollisionManager();

    const IRenderTarget* target = driver->getCurrentRenderTarget();
    ASSERT_NE(target, nullptr);
    const rect viewport = target->getViewport();
    ASSERT_GT(viewport.getWidth(), 0);
    const GLuint framebuffer = rig->screenBuffer->framebuffer();
    // The viewport's lower edge serves as the target height, so lit() places the GL viewport at
    // row 0.
    const int32_t height = viewport.LowerRightCorner.Y;
    matrix4 transform(matrix4::EM4CONST_NOTHING);
    // The view is applied to the point first, then the projection.
    transform.setByProduct(eye->getProjectionMatrix(), eye->getViewMatrix());

    std::mt19937 rng(60);
    std::uniform_real_distribution<float> around(-6, 6);
    int compared = 0;
    for (int i = 0; i < 30; ++i) {
        const vector3d p(around(rng), around(rng), around(rng));
        const vector2di drawn = probe.lit(framebuffer, viewport, height, transform, p);
        // A point that lights nothing, such as one outside the view, has no pixel to compare.
        if (drawn.X < 0) continue;
        const vector2di projected = collision->projectToScreen(p);
        EXPECT_LE(std::abs(projected.X - drawn.X), 1) << i;
        EXPECT_LE(std::abs(projected.Y - drawn.Y), 1) << i;
        ++compared;
    }
    // Keeps the test from passing on skipped points alone: at least 16 of the 30 must have been
    // drawn.
    EXPECT_GT(compared, 15);

    // The middle of a screen point's ray is drawn on that point.
    for (const vector2di pixel : {vector2di(5, 7), vector2di(32, 32), vector2di(60, 50)}) {
        const line3d ray = collision->getRayFromScreenPoint(pixel);
        const vector2di drawn = probe.lit(framebuffer, viewport, height, transform, ray.getMiddle());
        // A ray whose middle lights nothing fails here too: drawn.X is then -1, which is 6 away
        // from pixel 5.
        EXPECT_LE(std::abs(drawn.X - pixel.X), 1) << pixel.X << "," << pixel.Y;
        EXPECT_LE(std::abs(drawn.Y - pixel.Y), 1) << pixel.X << "," << pixel.Y;
    }
    eye->remove();
    manager->clear();
}
