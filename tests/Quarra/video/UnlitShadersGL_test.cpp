// The unlit shaders of the data folder on Mesa, one define set at a time: what the vertex stage
// works out (vertex colour, material colour, colour filter, object alpha) times what the fragment
// stage samples comes out as the product of them all, channel by channel.
#include "GLTestContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct RGBA {
    float r, g, b, a;
};

// Works channel by channel, alpha included, so an expected colour below can be written as the same
// product the shaders should form.
RGBA operator*(RGBA x, RGBA y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }

class UnlitShadersGL : public testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so Draw never runs without a
    // context or with empty sources. The context has to be current before any GL call in the test.
    void SetUp() override {
        kztest::GLTestContext& gl = kztest::GLTestContext::get();
        ASSERT_TRUE(gl.ok()) << gl.error();
        gl.makeCurrent();
        const std::vector<uint8_t> vertex = kztest::readFile(kztest::sourceDataDir() + "/GLSL/Unlit.vsh");
        const std::vector<uint8_t> fragment = kztest::readFile(kztest::sourceDataDir() + "/GLSL/Unlit.fsh");
        vertex_.assign(vertex.begin(), vertex.end());
        fragment_.assign(fragment.begin(), fragment.end());
        ASSERT_FALSE(vertex_.empty());
        ASSERT_FALSE(fragment_.empty());
    }
    // The GL context comes from a shared accessor and outlives the fixture, so state set by one
    // test would otherwise reach the next one.
    void TearDown() override { kztest::resetGLBindings(); }

    // The centre pixel of a quad over the whole target drawn with the shaders under the defines;
    // false (and the reason) when they do not build.
    bool Draw(const std::string& defines, RGBA vertexColour, RGBA material, RGBA filter, float objectAlpha, RGBA texel,
              RGBA& out, std::string& why) {
        // GLSL wants #version ahead of everything but comments and white space, and the defines
        // must precede the code that tests them. Both are therefore put in front of the file's
        // text, and each define string has to end in a newline.
        const std::string header = "#version 100\n" + defines;
        // The order of the three attribute names matches the locations 0, 1 and 2 used for the
        // vertex arrays further down.
        const GLuint program = kztest::linkProgram((header + vertex_).c_str(), (header + fragment_).c_str(),
                                                   {"Vertex", "Color", "TexCoord0"}, &why);
        if (!program) return false;
        kztest::GLOffscreenTarget target(8, 8);
        target.bind();
        // With blending and depth testing off, the fragment colour reaches the target unchanged.
        // Otherwise an alpha below 1 could mix it with the clear colour.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        // Identity matrices pass the positions through as clip coordinates, so the quad from -1 to
        // 1 covers the whole target.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (const char* matrix : {"WorldViewProjectionMatrix", "TextureMatrix"}) {
            // Which uniforms are active depends on the defines. One the linked program does not
            // use has location -1 and is skipped, here and for the colours, the alpha and the
            // sampler.
            const GLint at = glGetUniformLocation(program, matrix);
            if (at >= 0) glUniformMatrix4fv(at, 1, GL_FALSE, identity);
        }
        const auto set4 = [program](const char* name, RGBA v) {
            const GLint at = glGetUniformLocation(program, name);
            if (at >= 0) glUniform4f(at, v.r, v.g, v.b, v.a);
        };
        set4("DiffuseColor", material);
        set4("ColorFilter", filter);
        if (const GLint at = glGetUniformLocation(program, "Object_Alpha"); at >= 0) glUniform1f(at, objectAlpha);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Rounding to the nearest byte keeps the test's texel exact: 0.8, 0.6 and 0.4 become 204,
        // 153 and 102.
        const uint8_t bytes[4] = {uint8_t(std::lround(texel.r * 255)), uint8_t(std::lround(texel.g * 255)),
                                  uint8_t(std::lround(texel.b * 255)), uint8_t(std::lround(texel.a * 255))};
        // A single texel means every texture coordinate samples the same colour, so the uv values
        // cannot affect the result.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        if (const GLint at = glGetUniformLocation(program, "Texture0"); at >= 0) glUniform1i(at, 0);
        const float positions[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        float colours[16];
        // All four corners carry the same colour, so interpolation leaves it constant and the
        // centre pixel gets exactly the colour passed in.
        for (int corner = 0; corner < 4; ++corner) {
            const float rgba[4] = {vertexColour.r, vertexColour.g, vertexColour.b, vertexColour.a};
            std::copy(rgba, rgba + 4, colours + 4 * corner);
        }
        const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
        glEnableVertexAttribArray(0);
        // The pointers refer to client memory, which GL reads at the draw call. The local arrays
        // must live until then, and no array buffer may be bound, or the pointers would be taken
        // as offsets into it.
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, colours);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, uv);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        const std::vector<uint8_t> pixels = target.readPixels();
        glDeleteTextures(1, &texture);
        glUseProgram(0);
        glDeleteProgram(program);
        // Row 4, column 4 of the 8 by 8 target at four bytes a pixel: byte (4 * 8 + 4) * 4 = 144.
        const uint8_t* p = &pixels[(4 * 8 + 4) * 4];
        out = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
        // The error is collected after all the GL work, so out is already filled when false is
        // returned for this reason. The caller must check the result before using the colour.
        const GLenum error = kztest::takeGLError();
        if (error != GL_NO_ERROR) why = "GL error " + std::to_string(error);
        return error == GL_NO_ERROR;
    }

    std::string vertex_, fragment_;
};

} // namespace

TEST_F(UnlitShadersGL, TheColourIsTheProductOfWhatTheDefinesBringIn) {
    // Every input is passed in every case, whatever the defines say. A factor that gets in without
    // its define therefore changes the result, and the empty define set has to give plain white.
    const RGBA vertexColour{0.5f, 1.0f, 0.75f, 0.8f};
    const RGBA material{1.0f, 0.5f, 0.5f, 0.5f};
    const RGBA filter{0.5f, 1.0f, 0.5f, 1.0f};
    const float objectAlpha = 0.5f;
    const RGBA texel{0.8f, 0.6f, 1.0f, 0.4f};
    const RGBA white{1, 1, 1, 1};
    const RGBA texelOpaque{texel.r, texel.g, texel.b, 1};
    struct Case {
        const char* defines;
        RGBA expected;
    };
    // With vertex colour, texture, texture alpha and filter, the product is red 0.5 * 0.8 * 0.5 =
    // 0.2, green 0.6, blue 0.75 * 0.5 = 0.375 and alpha 0.8 * 0.4 = 0.32. The last case leaves the
    // texel's 0.4 out of the alpha: 0.8 * 0.5 * 0.5 = 0.2.
    const Case cases[] = {
        {"", white},
        {"#define VERTEX_COLOR\n", vertexColour},
        {"#define MATERIAL_COLOR\n", material},
        {"#define VERTEX_COLOR\n#define MATERIAL_COLOR\n", vertexColour * material},
        // Without TEXTURE_ALPHA the texture leaves the alpha alone.
        {"#define VERTEX_COLOR\n#define TEXTURED\n", vertexColour * texelOpaque},
        {"#define VERTEX_COLOR\n#define TEXTURED\n#define TEXTURE_ALPHA\n#define COLOR_FILTER\n",
         vertexColour * texel * filter},
        // The sky's: the texture alone, its alpha scaled by the object's.
        {"#define TEXTURED\n#define TEXTURE_ALPHA\n#define OBJECT_ALPHA\n", texel * RGBA{1, 1, 1, objectAlpha}},
        {"#define VERTEX_COLOR\n#define MATERIAL_COLOR\n#define TEXTURED\n#define COLOR_FILTER\n#define OBJECT_ALPHA\n",
         vertexColour * material * texelOpaque * filter * RGBA{1, 1, 1, objectAlpha}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defines);
        RGBA out{};
        std::string why;
        ASSERT_TRUE(Draw(c.defines, vertexColour, material, filter, objectAlpha, texel, out, why)) << why;
        // lowp arithmetic and the 8-bit target: within two steps of 255.
        EXPECT_NEAR(out.r, c.expected.r, 2.0f / 255);
        EXPECT_NEAR(out.g, c.expected.g, 2.0f / 255);
        EXPECT_NEAR(out.b, c.expected.b, 2.0f / 255);
        EXPECT_NEAR(out.a, c.expected.a, 2.0f / 255);
    }
}
