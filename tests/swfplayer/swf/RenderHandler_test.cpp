// The render handler and its draw batcher on a recording driver: the effects file the build
// writes, linked by the GLSL shader manager on the test context, with every engine draw the
// batcher issues recorded (what it drew, with which technique and constants) instead of drawn.
#include "swfplayer/display/CharacterEffect.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/swf/QuarraBitmapInfo.h"
#include "swfplayer/swf/swfplayer_render_handler_quarra.h"

#include "quarra/io/IFileSystem.h"
#include "quarra/video/CGLSLShaderManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/ITexture.h"

#include "DriverTestKit.h"
#include "GLSLTestKit.h"
#include "SwfEffectsLibrary.h"
#include "SwfTestKit.h"
#include "TestSupport.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace swfplayer;
using quarra::RefPtr;

namespace {

// What one engine draw of the handler saw.
struct Seen {
    // A default `Seen` is what a draw without a material leaves behind: `record()` fills the
    // geometry and the target for every draw, and the fields below the indices only when there is
    // a material.
    int32_t primitiveType = 0;
    std::vector<SwfVertex> vertices;
    std::vector<uint16_t> indices;
    std::string technique;
    quarra::vector4d additive, channel;
    float blurSize = 0;
    float lineWidth = 0;
    uint32_t blend = 0, polygonMode = 0;
    // Kept to compare identities only. The pointer holds no reference, so a check that runs after
    // the case has let go of its textures must not look inside it.
    quarra::ITexture* texture = nullptr;
    // The target drawn into, and the depth and colour states of the pass.
    quarra::IRenderTarget* target = nullptr;
    // `colorMask` is the sum of the four channel masks: 4 when all channels are written, 0 when
    // only depth is.
    uint32_t depthTest = 0, depthFunc = 0, depthMask = 0, colorMask = 0;
};

// Fixture shared by the tests: a test calls `start()` for a handler with an open display, issues
// calls on it, and reads the draws from `seen`, where the driver's `onDraw` hook puts one entry
// for each. Draws are batched, so an entry may appear only after a flush, a state change or
// `endDisplay()`.
class RenderHandlerTest : public testing::Test {
public:
    void SetUp() override {
        // The shader manager created below links real GLSL programs, so without a GL context
        // nothing after this can work; the assertion ends the set-up and reports the context's own
        // error.
        ASSERT_NE(glsltest::context(), nullptr) << kztest::GLTestContext::get().error();
        app.GetCreationSettings().driverType = 0;
        device = quarra::createKzfDevice(&app);
        ASSERT_TRUE(device);
        device->getFileSystem()->addFolderFileArchive(kztest::sourceDataDir().c_str(), false, false);
        driver = new drivertest::GLES2TypeDriver(device.get());
        driver->useShaderManager(new quarra::CGLSLShaderManager());
        // Blur targets need not be square.
        driver->addFeature(quarra::EVDF_NON_SQUARE_TEXTURES);
        // The hook runs inside the draw, while the material and its pass still hold the values of
        // that draw. Looking at them afterwards would show whatever the next batch has set.
        driver->onDraw = [this] { record(); };
    }
    void TearDown() override {
        // The handler was given the driver as a plain pointer and the driver was built on the
        // device, so they are let go in the reverse order of their creation. This also happens
        // while `host`, a member destroyed later, still exists.
        handler.reset();
        driver = nullptr;
        device = nullptr;
    }

    // A handler over the effects file in `folder` (the build's by default), in a display of
    // 320 x 240 pixels.
    QuarraRenderHandler* start(const std::string& folder = KZ_GENERATED_DIR,
                               const std::function<void(PlayerInitRecord&)>& setUp = nullptr) {
        // The folder is mounted just for the creation of the handler and removed right after, so
        // the effects file has to be read during that call. Leaving it mounted would let a later
        // `start()` with another folder find the wrong file.
        device->getFileSystem()->addFolderFileArchive(folder.c_str(), false, false);
        PlayerInitRecord params;
        params.videoDriver = driver.get();
        // Runs before the creation, because that is when the handler takes its targets and
        // textures from `params`.
        if (setUp) setUp(params);
        // `reset()` gets its argument first, so a handler still held here would be destroyed only
        // after the new one exists. Tests that start several handlers therefore reset the old one
        // themselves.
        handler.reset(static_cast<QuarraRenderHandler*>(createQuarraRenderHandler(params)));
        device->getFileSystem()->removeFileArchive(folder.c_str());
        // A failed creation gives null, which is returned without beginning a display, so callers
        // wrap the call in `ASSERT_TRUE`.
        if (handler) begin();
        return handler.get();
    }
    // The movie is 6400 x 4800 twips on 320 x 240 pixels, which makes 20 twips a pixel. The
    // widths, blur quads and snapping numbers in the tests rest on this ratio.
    void begin() { handler->beginDisplay(SwfColor(), 0, 0, 320, 240, 0, 6400, 0, 4800); }

    // Copies the newest recorded draw into `seen`. It reaches the batcher through `handler`, so a
    // draw with a material may come only after `start()` has stored the new handler.
    void record() {
        const drivertest::RecordingDriver::Draw& d = driver->draws.back();
        Seen s;
        s.target = driver->getCurrentRenderTarget();
        s.primitiveType = d.primitives.PrimitiveType;
        const quarra::SVertexStream* stream = d.streams->findStream(quarra::EVA_TEXCOORD0);
        const auto* v = static_cast<const SwfVertex*>(stream->Buffer->Data);
        // The copy runs from the start of the buffer to `EndVertex`, so it holds the vertices of
        // this batch alone and not older ones further up. It must be a copy, since the batcher
        // fills the same buffers again for the next batch.
        s.vertices.assign(v, v + d.primitives.EndVertex);
        // Line strips are drawn without an index buffer and leave `indices` empty; the line width
        // case relies on that.
        if (d.primitives.IndexBuffer) {
            const auto* i = static_cast<const uint16_t*>(d.primitives.IndexBuffer->Data);
            s.indices.assign(i, i + d.primitives.IndexCount);
        }
        quarra::CMaterial* m = d.material;
        if (m) {
            quarra::CMaterialRenderer* r = m->getRenderer();
            s.technique = r->getTechnique(d.technique)->Name.c_str();
            // The parameter ids come from the entry of the mode that is current during the draw.
            // They fit the drawn material only as long as a batch is flushed before the mode
            // changes.
            TechniqueEntry& e = handler->batcher().entryFor(handler->batcher().currentMode);
            m->getParameterFloat4(e.additiveParam, 0, s.additive);
            m->getParameterFloat4(e.channelParam, 0, s.channel);
            m->getParameterFloat(r->getParameterID("blur-size"), 0, s.blurSize);
            // The render state belongs to the technique's pass, which several entries share and
            // later calls change, so its values are copied one by one instead of keeping a pointer
            // to it.
            const quarra::SRenderState& state = r->getPass(d.technique, 0)->RenderState;
            s.lineWidth = state.LineWidth;
            s.blend = state.BlendEnable;
            s.polygonMode = state.PolygonModeFront;
            s.depthTest = state.DepthTestEnable;
            s.depthFunc = state.DepthFunc;
            s.depthMask = state.DepthMask;
            s.colorMask = state.RedMask + state.GreenMask + state.BlueMask + state.AlphaMask;
            s.texture = m->getParameterTexture(e.textureParam, 0).get();
        }
        seen.push_back(std::move(s));
    }

    // A fill of the colour through the colour transform.
    void fill(SwfColor color, const SwfCxform& cx = SwfCxform()) {
        handler->setColorTransform(cx);
        handler->setFillColor(0, color);
    }
    // Two triangles forming a square of 100 twips, in strip order: top left, top right, bottom
    // left, bottom right. The corner order matters to the tests that compare the x values vertex
    // by vertex.
    void strip(float x = 0, float y = 0) {
        const float p[8] = {x, y, x + 100, y, x, y + 100, x + 100, y + 100};
        handler->drawMeshStrip(p, 4);
    }
    // One triangle without indices: a null index pointer and an index count of 0 make the handler
    // take the three points in order.
    void list(float x = 0, float y = 0) {
        const float p[6] = {x, y, x + 100, y, x, y + 100};
        handler->drawTriangles(p, nullptr, 3, nullptr, 0);
    }
    // The addition is given on the 0 to 255 scale, so 51 reaches the shader as 51 / 255 = 0.2. The
    // second column of the transform holds the additions, the first the multipliers, of which only
    // alpha's can be set here.
    static SwfCxform additive(float red, float alphaMultiplier = 1) {
        SwfCxform cx;
        cx.m[0][1] = red;
        cx.m[3][0] = alphaMultiplier;
        return cx;
    }
    // An RGBA texture of the test's making.
    RefPtr<quarra::ITexture> texture(uint32_t w, uint32_t h) {
        quarra::STextureDesc desc;
        desc.PixelFormat = quarra::video::EPF_R8G8B8A8;
        desc.Width = w;
        desc.Height = h;
        return driver->createTexture("test bitmap", desc);
    }
    // Goes the same way as a caller with a texture of its own: the handler describes the texture,
    // then makes a bitmap from the description. The returned pointer owns the bitmap, so it has to
    // outlive the draws that use it.
    SwfPtr<BitmapInfo> bitmapOf(quarra::ITexture* t) {
        BitmapInfoDesc desc;
        handler->describeTexture(t, &desc);
        return SwfPtr<BitmapInfo>(handler->createBitmapInfo(desc));
    }

    devicetest::TestApp app;
    RefPtr<quarra::CKzfDevice> device;
    RefPtr<drivertest::GLES2TypeDriver> driver;
    std::unique_ptr<QuarraRenderHandler> handler;
    std::vector<Seen> seen;
    // Collects the lines the player logs. Tests that count lines per case clear `host.lines`
    // before each one.
    swftest::RecordingHost host;
};

} // namespace

TEST_F(RenderHandlerTest, EveryTechniqueOfTheEffectsFileFillsItsEntry) {
    // Has to be in place before `start()`, because the messages of interest are those from loading
    // and linking the effects file.
    kztest::ScopedLogger logger;
    ASSERT_TRUE(start());
    for (const auto& line : logger->lines()) EXPECT_LT(line.level, int(quarra::ELL_WARNING)) << line.text << " " << line.hint;
    EXPECT_FALSE(host.logged("unsupported")) << host.text();

    // Several modes share the "default" technique, so the table pairs modes with names instead of
    // expecting one technique for each. Modes 6 to 11 are left out of it; mode 7 is checked below
    // as an example of the fallback.
    const struct {
        int32_t mode;
        const char* technique;
    } rows[] = {{0, "default"},   {1, "default"},  {2, "default"},   {3, "multiply"},
                {4, "screen"},    {5, "default"},  {12, "default"},  {13, "overlay"},
                {14, "default"},  {15, "default_premultiply"},       {16, "demultiply"},
                {17, "blurh"},    {18, "blurv"},   {19, "color"},    {20, "default"},
                {21, "default"}};
    for (const auto& row : rows) {
        TechniqueEntry& e = handler->batcher().entryFor(row.mode);
        ASSERT_TRUE(e.material) << row.mode;
        quarra::CMaterialRenderer* r = e.material->getRenderer();
        // The material stores a technique index, which says nothing by itself; it is turned into a
        // name through the renderer, so the check does not depend on the order of techniques in
        // the file.
        EXPECT_STREQ(r->getTechnique(e.material->getTechnique())->Name.c_str(), row.technique) << row.mode;
        // All six ids are checked for every row, so even an entry with the plain "default"
        // technique is held to the blur and colour matrix parameters.
        EXPECT_NE(e.textureParam, 0xFFFF);
        EXPECT_NE(e.channelParam, 0xFFFF);
        EXPECT_NE(e.additiveParam, 0xFFFF);
        EXPECT_NE(e.blurSizeParam, 0xFFFF);
        EXPECT_NE(e.colorMatrixParam, 0xFFFF);
        EXPECT_NE(e.colorOffsetParam, 0xFFFF);
    }
    // Modes without a technique of their own draw with entry 0; mask and debug drawing each
    // have a material of their own.
    EXPECT_EQ(&handler->batcher().entryFor(7), &handler->batcher().technique(0));
    EXPECT_NE(handler->batcher().technique(20).material, handler->batcher().technique(0).material);
}

TEST_F(RenderHandlerTest, Batching) {
    // `run` issues the calls; `check` gets the recorded draws after the display has ended, so that
    // a batch left open by `run` is in them too. Both receive the fixture because the lambdas
    // capture nothing.
    struct Case {
        const char* name;
        std::function<void(RenderHandlerTest&)> run;
        std::function<void(const std::vector<Seen>&, RenderHandlerTest&)> check;
    };
    const Case cases[] = {
        {"two strips in a row give one strip with the boundary vertices repeated",
         [](RenderHandlerTest& t) {
             // The strips span x from 0 to 100 and from 200 to 300. Nothing flushes between them,
             // and the draw comes from the `endDisplay()` in the loop below.
             t.fill({255, 0, 0, 255});
             t.strip(0, 0);
             t.strip(200, 0);
         },
         [](const std::vector<Seen>& s, RenderHandlerTest&) {
             ASSERT_EQ(s.size(), 1u);
             EXPECT_EQ(s[0].primitiveType, SWF_TRIANGLE_STRIP);
             ASSERT_EQ(s[0].vertices.size(), 11u);
             // Each strip repeats its last vertex, and a strip that follows another first repeats
             // its own first vertex: 4 + 1 + 1 + 4 + 1 = 11. The triangles across the gap have no
             // area and so stay invisible. The second strip's real vertices start at index 6, an
             // even place, which keeps its winding.
             const std::vector<float> xs = {0, 100, 0, 100, 100, 200, 200, 300, 200, 300, 300};
             for (size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(s[0].vertices[i].x, xs[i]) << i;
             ASSERT_EQ(s[0].indices.size(), 11u);
             for (uint16_t i = 0; i < 11; ++i) EXPECT_EQ(s[0].indices[i], i);
         }},
        {"a strip after a list flushes",
         [](RenderHandlerTest& t) {
             // A batch holds one primitive type, so list, strip, list costs three draws even with
             // the same fill throughout.
             t.fill({255, 0, 0, 255});
             t.list();
             t.strip();
             t.list();
         },
         [](const std::vector<Seen>& s, RenderHandlerTest&) {
             ASSERT_EQ(s.size(), 3u);
             EXPECT_EQ(s[0].primitiveType, SWF_TRIANGLE_LIST);
             EXPECT_EQ(s[0].vertices.size(), 3u);
             EXPECT_EQ(s[1].primitiveType, SWF_TRIANGLE_STRIP);
             EXPECT_EQ(s[2].primitiveType, SWF_TRIANGLE_LIST);
         }},
        {"the additive colour stays on until a draw without additions",
         [](RenderHandlerTest& t) {
             // The list after the flush uses the same fill, which shows that a flush empties the
             // batch but leaves the additive colour set. The fill without additions then changes
             // the constant, so the list is drawn first, still with 0.2.
             t.fill({0, 0, 0, 255}, additive(51));
             t.strip();
             t.handler->flush();
             t.list();
             t.fill({0, 0, 0, 255});
             t.strip();
         },
         [](const std::vector<Seen>& s, RenderHandlerTest&) {
             ASSERT_EQ(s.size(), 3u);
             EXPECT_FLOAT_EQ(s[0].additive.X, 0.2f);
             EXPECT_FLOAT_EQ(s[1].additive.X, 0.2f) << "kept across the flush";
             EXPECT_EQ(s[2].additive.X, 0.0f);
             EXPECT_EQ(s[2].additive.W, 0.0f);
         }},
        {"a display's start switches the additive colour off",
         [](RenderHandlerTest& t) {
             t.fill({0, 0, 0, 255}, additive(51));
             t.strip();
             // Ending the display draws the strip but leaves the additive flag up; it is
             // `beginDisplay()` that clears it. The loop's own `endDisplay()` then finds nothing
             // queued, hence one draw in the check.
             t.handler->endDisplay();
             EXPECT_TRUE(t.handler->batcher().isAdditiveOn());
             t.begin();
             EXPECT_FALSE(t.handler->batcher().isAdditiveOn());
         },
         [](const std::vector<Seen>& s, RenderHandlerTest&) { ASSERT_EQ(s.size(), 1u); }},
        {"fills whose additions differ by less than 1e-6 share a batch, more splits it",
         [](RenderHandlerTest& t) {
             // After the division by 255 the second addition differs by 0.0001 / 255, about 4e-7,
             // and joins the batch. The third differs by 0.01 / 255, about 4e-5, and forces a
             // flush. The 11 vertices of the first draw are two joined strips.
             t.fill({0, 0, 0, 255}, additive(51));
             t.strip();
             t.fill({0, 0, 0, 255}, additive(51.0001f));
             t.strip();
             t.fill({0, 0, 0, 255}, additive(51.01f));
             t.strip();
         },
         [](const std::vector<Seen>& s, RenderHandlerTest&) {
             ASSERT_EQ(s.size(), 2u);
             EXPECT_EQ(s[0].vertices.size(), 11u);
         }},
        {"modes 5 and 3 take the default and the multiply technique",
         [](RenderHandlerTest& t) {
             t.fill({255, 0, 0, 255});
             t.handler->setBlendMode(5);
             t.strip();
             t.handler->setBlendMode(3);
             t.strip();
             // Setting the mode that is already current must not flush: the two strips in mode 3
             // arrive as one draw, which with the one in mode 5 makes two.
             t.handler->setBlendMode(3);
             t.strip();
         },
         [](const std::vector<Seen>& s, RenderHandlerTest&) {
             ASSERT_EQ(s.size(), 2u);
             EXPECT_EQ(s[0].technique, "default");
             EXPECT_EQ(s[1].technique, "multiply");
         }},
        {"setBlendMode while a mask is drawn is ignored",
         [](RenderHandlerTest& t) {
             // The mode is written straight into the batcher to imitate a mask being submitted. It
             // is put back to 0 before the second call to show that the same request is accepted
             // once the mask mode is gone.
             t.handler->batcher().currentMode = SDM_MASK;
             t.handler->setBlendMode(3);
             EXPECT_EQ(t.handler->batcher().currentMode, SDM_MASK);
             t.handler->batcher().currentMode = 0;
             t.handler->setBlendMode(3);
             EXPECT_EQ(t.handler->batcher().currentMode, 3);
         },
         [](const std::vector<Seen>& s, RenderHandlerTest&) { EXPECT_TRUE(s.empty()); }},
        {"alpha-only textures bind (1, 1, 1, 0), others (0, 0, 0, 0)",
         [](RenderHandlerTest& t) {
             t.fill({255, 0, 0, 255});
             t.strip();
             RefPtr<quarra::ITexture> rgba = t.texture(8, 8);
             SwfPtr<BitmapInfo> b = t.bitmapOf(rgba.get());
             // The rectangle is in twips: 160 at 20 twips a pixel is 8 pixels, the size of the
             // bitmap itself. The second rectangle takes the whole texture, from 0 to 1.
             t.handler->drawBitmap(SwfMatrix(), b.get(), SwfRect{0, 160, 0, 160}, SwfRect{0, 1, 0, 1}, {});
             // Flushed here so that the draw happens while the local texture and bitmap still
             // exist, not at the display's end after `run` has returned.
             t.handler->flush();
         },
         [](const std::vector<Seen>& s, RenderHandlerTest& t) {
             ASSERT_EQ(s.size(), 2u);
             // A plain colour fill has no bitmap and is drawn with the batcher's white texture,
             // which is alpha-only. Its channel constant makes the first draw the (1, 1, 1, 0)
             // case and the bitmap the other.
             EXPECT_EQ(s[0].texture, t.handler->batcher().getWhiteTexture());
             EXPECT_EQ(s[0].channel.X + s[0].channel.Y + s[0].channel.Z, 3.0f);
             EXPECT_EQ(s[0].channel.W, 0.0f);
             EXPECT_EQ(s[1].channel.X + s[1].channel.Y + s[1].channel.Z + s[1].channel.W, 0.0f);
         }},
        {"the blur size is divided by the target's width across and its height down",
         [](RenderHandlerTest& t) {
             // The sides differ so that a mixed-up axis shows: 8 / 64 = 0.125 across and 8 / 16 =
             // 0.5 down. The divisors come from the bitmap being drawn; the display of 320 x 240
             // and the quad's size have no part in them.
             RefPtr<quarra::ITexture> target = t.texture(64, 16);
             SwfPtr<BitmapInfo> b = t.bitmapOf(target.get());
             t.handler->batcher().blurSize = 8;
             for (int32_t mode : {SDM_BLUR_H, SDM_BLUR_V}) {
                 t.handler->setBlendMode(mode);
                 t.handler->drawBitmap(SwfMatrix(), b.get(), SwfRect{0, 160, 0, 160}, SwfRect{0, 1, 0, 1}, {});
                 t.handler->flush();
             }
         },
         [](const std::vector<Seen>& s, RenderHandlerTest&) {
             ASSERT_EQ(s.size(), 2u);
             EXPECT_EQ(s[0].technique, "blurh");
             EXPECT_FLOAT_EQ(s[0].blurSize, 8.0f / 64);
             EXPECT_EQ(s[1].technique, "blurv");
             EXPECT_FLOAT_EQ(s[1].blurSize, 8.0f / 16);
         }},
        {"the colour matrix pass binds the matrix and its offsets",
         [](RenderHandlerTest& t) {
             DrawBatcher& b = t.handler->batcher();
             // Sixteen different values, so that a transposed or shifted matrix fails the
             // comparison. Likewise only the third offset is set, and it must come back in Z.
             for (int i = 0; i < 16; ++i) b.colorMatrix[i] = float(i + 1);
             b.colorOffsets[2] = 0.25f;
             t.handler->setBlendMode(SDM_COLOR_MATRIX);
             t.fill({255, 0, 0, 255});
             t.strip();
             t.handler->flush();
             // `record()` does not keep the matrix, so it is read back from the material after the
             // flush. `technique()` gives the mode's own entry, where `entryFor()` may give entry
             // 0 in its place.
             TechniqueEntry& e = b.technique(SDM_COLOR_MATRIX);
             quarra::matrix4 m;
             ASSERT_TRUE(e.material->getParameterMatrix(e.colorMatrixParam, 0, m));
             for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], float(i + 1)) << i;
             quarra::vector4d offsets;
             ASSERT_TRUE(e.material->getParameterFloat4(e.colorOffsetParam, 0, offsets));
             EXPECT_EQ(offsets.Z, 0.25f);
         },
         [](const std::vector<Seen>& s, RenderHandlerTest&) {
             ASSERT_EQ(s.size(), 1u);
             EXPECT_EQ(s[0].technique, "color");
         }},
        {"debug drawing takes entry 21 and the white texture: filled with mode 1, outlines without blending else",
         [](RenderHandlerTest& t) {
             RefPtr<quarra::ITexture> rgba = t.texture(8, 8);
             SwfPtr<BitmapInfo> b = t.bitmapOf(rgba.get());
             // The flush at the end of each turn gives every debug mode a draw of its own. The
             // bitmap is there to show that its texture is replaced by the white one.
             for (int32_t mode : {1, 2}) {
                 t.handler->setDebugDrawMode(mode);
                 t.handler->drawBitmap(SwfMatrix(), b.get(), SwfRect{0, 160, 0, 160}, SwfRect{0, 1, 0, 1}, {});
                 t.handler->flush();
             }
             t.handler->setDebugDrawMode(0);
             // The technique's pass is the normal entries' too: it is theirs again.
             const quarra::SRenderPass* pass = t.handler->batcher().passOf(t.handler->batcher().technique(0));
             ASSERT_NE(pass, nullptr);
             // Outline drawing in mode 2 changed blending and polygon mode on a pass that ordinary
             // fills use as well. If leaving debug mode did not put them back, every later fill
             // would come out as unblended outlines.
             EXPECT_EQ(pass->RenderState.BlendEnable, 1u);
             EXPECT_EQ(pass->RenderState.PolygonModeFront, 0u);
         },
         [](const std::vector<Seen>& s, RenderHandlerTest& t) {
             ASSERT_EQ(s.size(), 2u);
             for (const Seen& seen : s) EXPECT_EQ(seen.texture, t.handler->batcher().getWhiteTexture());
             EXPECT_EQ(s[0].blend, 1u);
             EXPECT_EQ(s[0].polygonMode, 0u);
             EXPECT_EQ(s[1].blend, 0u);
             EXPECT_EQ(s[1].polygonMode, 1u);
         }},
        {"a changed texture flushes, the same one does not",
         [](RenderHandlerTest& t) {
             // Both textures have the same size and format, so only their identity can cause the
             // flush.
             RefPtr<quarra::ITexture> a = t.texture(8, 8), b = t.texture(8, 8);
             SwfPtr<BitmapInfo> ba = t.bitmapOf(a.get()), bb = t.bitmapOf(b.get());
             for (BitmapInfo* bitmap : {ba.get(), ba.get(), bb.get()})
                 t.handler->drawBitmap(SwfMatrix(), bitmap, SwfRect{0, 160, 0, 160}, SwfRect{0, 1, 0, 1}, {});
             t.handler->flush();
         },
         [](const std::vector<Seen>& s, RenderHandlerTest&) {
             ASSERT_EQ(s.size(), 2u);
             // A quad is four vertices and six indices, 0 1 2 and 1 2 3, and the second quad has
             // the same pattern moved up by 4. Quads thus share a list batch without the joining
             // vertices that strips need.
             EXPECT_EQ(s[0].indices, (std::vector<uint16_t>{0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7}));
             EXPECT_EQ(s[1].vertices.size(), 4u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        // A new handler for every case, so that no additive colour, blend mode or texture of one
        // case reaches the next.
        ASSERT_TRUE(start());
        c.run(*this);
        // Ending the display flushes what is still queued, and only then is the list of draws
        // complete. The check runs before the handler is reset because some checks ask its batcher
        // for the white texture.
        handler->endDisplay();
        c.check(seen, *this);
        handler.reset();
    }
}

TEST_F(RenderHandlerTest, BuffersStartAt1024VerticesGrowByHalfAgainAndNeverShrink) {
    ASSERT_TRUE(start());
    DrawBatcher& b = handler->batcher();
    EXPECT_EQ(b.getCapacity(), 1024);
    fill({255, 0, 0, 255});
    std::vector<float> points(2 * 1500);
    // `i` moves two floats at a time, so `i % 4` alternates between 0 and 2: the points zigzag
    // between x 0 and 100 while y grows by 2.
    for (size_t i = 0; i < points.size(); i += 2) {
        points[i] = float(i % 4 ? 100 : 0);
        points[i + 1] = float(i);
    }
    handler->drawMeshStrip(points.data(), 1500);
    // 1500 points do not fit into 1024. The expected 1502 equals the strip plus one repeated
    // vertex at each end, although only the closing repeat is written here because the batch was
    // empty: 1501 vertices in the draw.
    EXPECT_EQ(b.getCapacity(), 1502);
    handler->flush();
    // A small batch after a large one checks that the capacity stays where it was.
    handler->drawMeshStrip(points.data(), 10);
    handler->flush();
    EXPECT_EQ(b.getCapacity(), 1502);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].vertices.size(), 1501u);
    // A batch that would run past the buffers is drawn first.
    seen.clear();
    handler->drawMeshStrip(points.data(), 1000);
    // The first strip takes 1001 vertices and the second would bring the batch to about 2000, past
    // the 1502 available. The first is therefore drawn alone and the buffers do not grow, since
    // each strip fits by itself.
    handler->drawMeshStrip(points.data(), 1000);
    handler->flush();
    ASSERT_EQ(seen.size(), 2u);
}

TEST_F(RenderHandlerTest, AMissingTechniqueIsLoggedOnceAndDrawsWithTechniqueZero) {
    kztest::TempDir dir;
    scenefile::SSceneFile file;
    std::string error;
    // The last argument names the techniques to leave out, so the file is complete apart from
    // "screen". It is saved under the name the handler looks for, in a folder that `start()`
    // mounts in place of the build's.
    ASSERT_TRUE(scenefile::buildSwfPlayerEffectsFile(file, &error, {"screen"})) << error;
    ASSERT_TRUE(file.save(dir.file(kSwfEffectsFile)));
    ASSERT_TRUE(start(dir.path()));
    int logged = 0;
    // The whole line is compared, with its line break, and the matches are counted, because a
    // missing technique must be reported exactly once.
    for (const std::string& line : host.lines) logged += line == "unsupported blend mode technique: screen\n";
    EXPECT_EQ(logged, 1) << host.text();
    fill({255, 0, 0, 255});
    handler->setBlendMode(SDM_SCREEN);
    strip();
    handler->flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].technique, "default");
    // The entry for the mode keeps a material of its own; only its technique index falls back to
    // 0. Drawing in the mode therefore needs no special case.
    EXPECT_EQ(handler->batcher().technique(SDM_SCREEN).material->getTechnique(), 0);
}

TEST_F(RenderHandlerTest, Handler) {
    struct Case {
        // These cases look at the handler's state between calls, so `run` does its own checking
        // and there is no separate step after the display's end.
        const char* name;
        std::function<void(RenderHandlerTest&)> run;
    };
    const Case cases[] = {
        {"alpha 0 with colour additions draws nothing",
         [](RenderHandlerTest& t) {
             // An alpha multiplier of 0 makes the fill fully transparent, and the red addition of
             // 80 must not bring it back. The strip, the plain list and the indexed list are all
             // tried, since each must drop the draw.
             SwfCxform cx = additive(80, 0);
             t.fill({255, 255, 255, 255}, cx);
             t.strip();
             t.list();
             const float p[6] = {0, 0, 100, 0, 0, 100};
             const uint16_t i[3] = {0, 1, 2};
             t.handler->drawTriangles(p, nullptr, 3, i, 3);
             t.handler->flush();
             EXPECT_TRUE(t.seen.empty());
         }},
        {"a disabled fill style appends nothing, not what the scratch still holds",
         [](RenderHandlerTest& t) {
             // The first strip leaves its transformed vertices in the handler's working buffer.
             // With the fill disabled, the strip at 500, 500 must not queue those old vertices
             // again, so the count stays at the one draw already made.
             t.fill({255, 0, 0, 255});
             t.strip();
             t.handler->flush();
             t.handler->disableFillStyle(0);
             t.strip(500, 500);
             t.list();
             t.handler->flush();
             EXPECT_EQ(t.seen.size(), 1u);
         }},
        {"draws outside a display are ignored and logged once",
         [](RenderHandlerTest& t) {
             t.fill({255, 0, 0, 255});
             t.handler->endDisplay();
             t.strip();
             t.list();
             const float line[4] = {0, 0, 100, 100};
             t.handler->drawLineStrip(line, 2);
             t.handler->flush();
             EXPECT_TRUE(t.seen.empty());
             int logged = 0;
             // Three draw calls were made without a display, yet the message may appear once only;
             // a movie drawing in this state would otherwise fill the log.
             for (const std::string& l : t.host.lines) logged += l.find("outside a display") != std::string::npos;
             EXPECT_EQ(logged, 1);
             // The loop ends a display after every case, so one is opened again for it.
             t.begin();
         }},
        {"a tiny scale keeps lines one pixel wide; a large one widens them",
         [](RenderHandlerTest& t) {
             // Width times scale over 20 twips gives pixels. 20 x 0.001 / 20 is 0.001 and is
             // raised to 1; 60 x 2 / 20 is 6. Neither line is followed by a flush before the
             // checks, so line strips are drawn at once and not batched.
             const float line[4] = {0, 0, 100, 100};
             t.handler->setLineColor({0, 0, 255, 255});
             t.handler->setLineWidth(20);
             SwfMatrix tiny;
             tiny.a = tiny.d = 0.001f;
             t.handler->setMatrix(tiny);
             t.handler->drawLineStrip(line, 2);
             SwfMatrix large;
             large.a = large.d = 2;
             t.handler->setMatrix(large);
             t.handler->setLineWidth(60);
             t.handler->drawLineStrip(line, 2);
             ASSERT_EQ(t.seen.size(), 2u);
             EXPECT_EQ(t.seen[0].lineWidth, 1.0f);
             EXPECT_EQ(t.seen[0].primitiveType, SWF_LINE_STRIP);
             EXPECT_TRUE(t.seen[0].indices.empty());
             EXPECT_EQ(t.seen[1].lineWidth, 6.0f);
             // The matrix has already been applied to the recorded vertices: the end point at 100
             // is stored as 200.
             EXPECT_EQ(t.seen[1].vertices[1].x, 200.0f);
             EXPECT_EQ(t.seen[1].vertices[1].b, 255);
         }},
        {"x1 < x0 mirrors the view: x0 still maps to -1 and x1 to +1",
         [](RenderHandlerTest& t) {
             // `start()` has already begun a display, which has to end before another with
             // different bounds can begin.
             t.handler->endDisplay();
             t.handler->beginDisplay(SwfColor(), 0, 0, 320, 240, 6400, 0, 0, 4800);
             const quarra::matrix4& v = t.handler->displayView();
             // With x0 = 6400 and x1 = 0 the x scale is 2 / -6400 and the offset 1: 6400 gives -2
             // + 1 = -1, and 0 gives +1. The y axis is not mirrored, so 0 goes to -1 and 4800 to
             // +1.
             EXPECT_FLOAT_EQ(v[0] * 6400 + v[12], -1.0f);
             EXPECT_FLOAT_EQ(v[0] * 0 + v[12], 1.0f);
             EXPECT_FLOAT_EQ(v[5] * 0 + v[13], -1.0f);
             EXPECT_FLOAT_EQ(v[5] * 4800 + v[13], 1.0f);
             EXPECT_EQ(v[10], -1.0f);
             EXPECT_TRUE(t.handler->isVisible(SwfRect{100, 200, 100, 200})) << "the extent is the absolute one";
         }},
        {"isVisible compares with the extents from 0, even for a negative x0",
         [](RenderHandlerTest& t) {
             t.handler->endDisplay();
             t.handler->beginDisplay(SwfColor(), 0, 0, 320, 240, -2000, 4400, 0, 4800);
             // The display runs from -2000 to 4400, an extent of 6400, but the test is against 0
             // to 6400. A rectangle ending at -100 thus counts as hidden although the display's
             // own range covers it. Touching counts as visible, so one ending exactly at 0 passes.
             EXPECT_FALSE(t.handler->isVisible(SwfRect{-1500, -100, 0, 100}));
             EXPECT_TRUE(t.handler->isVisible(SwfRect{-1500, 0, 0, 100}));
             EXPECT_FALSE(t.handler->isVisible(SwfRect{6401, 7000, 0, 100}));
             EXPECT_FALSE(t.handler->isVisible(SwfRect{0, 100, 4801, 5000}));
             EXPECT_FALSE(t.handler->isVisible(SwfRect{0, 100, -200, -1}));
         }},
        {"setPerspective empties the 3D stacks",
         [](RenderHandlerTest& t) {
             const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
             // The two stacks move together: a push adds to both even when the second argument is
             // null, and a pop takes one from each. If they drifted apart, an id would go with the
             // wrong transform.
             t.handler->push3DTransform(m, nullptr);
             t.handler->push3DTransform(m, nullptr);
             EXPECT_EQ(t.handler->transform3DStack.size(), 2);
             t.handler->pop3DTransform();
             EXPECT_EQ(t.handler->id3DStack.size(), 1);
             const int32_t size[2] = {2000, 1000};
             t.handler->setPerspective(90, size);
             EXPECT_EQ(t.handler->transform3DStack.size(), 0);
             EXPECT_EQ(t.handler->id3DStack.size(), 0);
             EXPECT_FLOAT_EQ(t.handler->focalLength, 2000);
             // Half of the 90 degrees is 45, whose cosine is the square root of 0.5. The focal
             // length is expected to equal the movie's width of 2000.
             EXPECT_NEAR(t.handler->cosHalfFieldOfView, std::sqrt(0.5f), 1e-6f);
             EXPECT_EQ(t.handler->movieWidth, 2000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        host.lines.clear();
        ASSERT_TRUE(start());
        c.run(*this);
        handler->endDisplay();
        handler.reset();
    }
}

TEST_F(RenderHandlerTest, SnappingMovesAQuadLeftByLessThanAPixelAndNeverVertically) {
    // The shift is the smaller of the distances by which the left and right edges lie past the
    // pixel grid, taken to the left. The grid is 20 twips over `pixelScale`: in the third case it
    // is 10, the edges 9 and 34 lie 9 and 4 past it, and the quad moves by -4.
    struct Case {
        float pixelScale;
        float x0, width;
        float shift;   // twips
    };
    const Case cases[] = {
        {1, 25, 200, -5},   // both corners 5 twips right of the grid
        {1, 40, 210, 0},    // the first corner on the grid: unchanged
        {2, 9, 25, -4},     // the last corner's shift is the smaller
        {1, 39, 100, -19},  // never more than a pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x0);
        seen.clear();
        ASSERT_TRUE(start());
        handler->pixelScale = c.pixelScale;
        SwfPtr<BitmapInfo> white(handler->whiteBitmap());
        // The y values 33 and 77 are off the grid on purpose, to show that they come through
        // unchanged.
        handler->drawBitmap(SwfMatrix(), white.get(), SwfRect{c.x0, c.x0 + c.width, 33, 77}, SwfRect{0, 1, 0, 1},
                            {});
        handler->flush();
        ASSERT_EQ(seen.size(), 1u);
        const std::vector<SwfVertex>& v = seen[0].vertices;
        ASSERT_EQ(v.size(), 4u);
        EXPECT_FLOAT_EQ(v[0].x, c.x0 + c.shift);
        // The right edge moves by the same amount as the left, so the quad keeps its width.
        // Snapping each edge by itself would stretch or squeeze the bitmap.
        EXPECT_FLOAT_EQ(v[3].x, c.x0 + c.width + c.shift);
        EXPECT_EQ(v[0].y, 33);
        EXPECT_EQ(v[3].y, 77);
        handler->endDisplay();
        handler.reset();
    }
}

TEST_F(RenderHandlerTest, ResetStateLetsGoOfEveryTexture) {
    ASSERT_TRUE(start());
    RefPtr<quarra::ITexture> t = texture(8, 8);
    SwfPtr<BitmapInfo> b = bitmapOf(t.get());
    handler->drawBitmap(SwfMatrix(), b.get(), SwfRect{0, 160, 0, 160}, SwfRect{0, 1, 0, 1}, {});
    // Without the flush the texture would be queued but not yet bound to a material, and the reset
    // would have less to let go of.
    handler->flush();
    // The count includes the references held by this test and its bitmap, so the check below asks
    // only that it falls, not that it reaches a given number.
    const int32_t held = t->getReferenceCount();
    handler->resetState();
    EXPECT_EQ(handler->batcher().getTexture(), nullptr);
    EXPECT_LT(t->getReferenceCount(), held);
    for (int32_t mode = 0; mode < SDM_COUNT; ++mode) {
        TechniqueEntry& e = handler->batcher().technique(mode);
        // Some modes have no material of their own and fall back to entry 0, which the loop checks
        // at mode 0.
        if (e.material) {
            EXPECT_FALSE(e.material->getParameterTexture(e.textureParam, 0)) << mode;
        }
    }
    EXPECT_EQ(driver->getCurrentMaterial(), nullptr);
}

TEST_F(RenderHandlerTest, MasksCaptureTheirTrianglesAndClipByDepth) {
    ASSERT_TRUE(start());
    fill({255, 0, 0, 255});
    // A strip of 7 vertices (a band 600 twips wide) is 5 triangles of the outermost level, and
    // drawn at once into the depth buffer without colour.
    const float band[14] = {0, 0, 0, 400, 200, 0, 200, 400, 400, 0, 400, 400, 600, 0};
    // Beginning a mask raises the depth by one and `maskZ` by 0.001. Each nesting level so gets a
    // depth value of its own, which the content inside it is later compared with.
    handler->beginSubmitMask();
    EXPECT_EQ(handler->maskDepth, 1);
    EXPECT_FLOAT_EQ(handler->maskZ, 0.001f);
    handler->setBlendMode(SDM_MULTIPLY);
    EXPECT_EQ(handler->batcher().currentMode, SDM_MASK) << "blend modes wait for the mask's end";
    handler->drawMeshStrip(band, 7);
    ASSERT_EQ(handler->maskLevelCount(), 1);
    // Five triangles of three points. The points are flat x, y pairs, so index 2 * 14 is the x of
    // the fifteenth and last point, the band's right end at 600.
    EXPECT_EQ(handler->maskLevel(0).points.size(), 15);
    EXPECT_EQ(handler->maskLevel(0).points.data()[2 * 14], 600.0f);
    // Ending the mask returns the batcher to normal drawing, after which blend modes are accepted
    // again.
    handler->endSubmitMask();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].technique, "default");
    EXPECT_EQ(seen[0].colorMask, 0u);
    EXPECT_EQ(seen[0].depthMask, 1u);
    EXPECT_EQ(seen[0].depthFunc, uint32_t(quarra::ECF_LEQUAL));
    EXPECT_FLOAT_EQ(seen[0].vertices[0].z, 0.001f);
    EXPECT_EQ(handler->batcher().currentMode, SDM_NORMAL);

    // Content is tested Equal; a new blend mode's entry takes the test, the old one lets go.
    handler->setBlendMode(SDM_MULTIPLY);
    // The strip waits in the batch and is drawn by the mode change that follows. The second is
    // drawn by the flush, so each shows the depth state of a different entry.
    strip();
    handler->setBlendMode(0);
    strip();
    handler->flush();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].technique, "multiply");
    EXPECT_EQ(seen[1].depthFunc, uint32_t(quarra::ECF_EQUAL));
    EXPECT_EQ(seen[1].depthMask, 0u);
    EXPECT_EQ(seen[1].colorMask, 4u);
    EXPECT_EQ(seen[2].depthTest, 1u);
    // The test sits in the technique's pass, so the entry being left must have it removed.
    // Otherwise multiply would still be clipped after the mask has ended.
    EXPECT_EQ(handler->batcher().passOf(handler->batcher().entryFor(SDM_MULTIPLY))->RenderState.DepthTestEnable, 0);

    // A nested mask of a triangle list: only its part inside the band is kept, drawn at the end
    // at the deeper maskZ as whole triangles.
    handler->beginSubmitMask();
    // The triangle reaches far beyond the band on the left, right and bottom, and its top edge
    // lies at y = 200. What remains inside is the lower half of the band, y from 200 to 400 and x
    // from 0 to 600; the bounds below allow one twip for rounding.
    const float wide[6] = {-1000, 200, 3000, 200, -1000, 5000};
    handler->drawTriangles(wide, nullptr, 3, nullptr, 0);
    handler->flush();
    EXPECT_EQ(seen.size(), 3u) << "a deeper mask's geometry is not drawn as it comes";
    ASSERT_EQ(handler->maskLevelCount(), 2);
    const PointList& inner = handler->maskLevel(1).points;
    ASSERT_GT(inner.size(), 0);
    // Cutting a triangle at the band's edges can leave a shape with more corners, which must be
    // stored as triangles again because the level is drawn as a list.
    EXPECT_EQ(inner.size() % 3, 0);
    for (int32_t i = 0; i < inner.size(); ++i) {
        EXPECT_GE(inner.data()[2 * i + 1], 199.0f);
        EXPECT_LE(inner.data()[2 * i + 1], 401.0f);
        EXPECT_GE(inner.data()[2 * i], -1.0f);
        EXPECT_LE(inner.data()[2 * i], 601.0f);
    }
    handler->endSubmitMask();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].primitiveType, SWF_TRIANGLE_LIST);
    EXPECT_EQ(seen[3].indices.size(), size_t(inner.size()));
    EXPECT_FLOAT_EQ(seen[3].vertices[0].z, 0.002f);

    // Leaving the inner mask empties its level and writes the outer one again at the deepest
    // value, so that content is clipped by it alone.
    handler->disableMask();
    EXPECT_EQ(handler->maskDepth, 1);
    EXPECT_EQ(handler->maskLevel(1).points.size(), 0);
    // The inner area already holds 0.002 in the depth buffer. Writing the outer level at that same
    // value gives the whole band one depth for the Equal test. `maskZ` therefore stays at 0.002
    // when the mask depth drops to 1.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[4].indices.size(), 15u);
    EXPECT_FLOAT_EQ(seen[4].vertices[0].z, 0.002f);
    EXPECT_EQ(seen[4].colorMask, 0u);
    EXPECT_FLOAT_EQ(handler->maskZ, 0.002f);
    handler->disableMask();
    EXPECT_EQ(handler->maskDepth, 0);
    // Checked before the unbalanced calls below, which log exactly this word: so far every begin
    // has had its end.
    EXPECT_FALSE(host.logged("ignored")) << host.text();

    // Unbalanced calls leave the counters at 0 and the levels as they are.
    handler->disableMask();
    handler->endSubmitMask();
    handler->endFilteredRender(nullptr);
    EXPECT_EQ(handler->maskDepth, 0);
    EXPECT_EQ(handler->offscreenDepth, 0);
    // The inner level was emptied, not removed, so two levels are still counted although no mask
    // is active.
    EXPECT_EQ(handler->maskLevelCount(), 2);
    EXPECT_TRUE(host.logged("disableMask without a mask ignored")) << host.text();
    EXPECT_TRUE(host.logged("end of a mask that was not begun ignored")) << host.text();
    EXPECT_TRUE(host.logged("endFilteredRender without a begin ignored")) << host.text();
    // The next display starts from maskZ 0 with every level empty.
    handler->endDisplay();
    begin();
    EXPECT_EQ(handler->maskZ, 0.0f);
}

TEST_F(RenderHandlerTest, MaskLevelsGoToTheBatchInWholeTriangles) {
    ASSERT_TRUE(start());
    // Room for 1100 vertices: chunks of 256 would fill the batch to 1024 and flush a third of a
    // triangle with it.
    handler->setBatchMode(0, 1100);
    fill({255, 255, 255, 255});
    // Large enough to contain all the small triangles below, so that clipping against it changes
    // none of them and the number of points can be predicted exactly.
    const float outer[6] = {-100000, -100000, 300000, -100000, -100000, 300000};
    handler->beginSubmitMask();
    handler->drawTriangles(outer, nullptr, 3, nullptr, 0);
    handler->endSubmitMask();
    // 500 small triangles, each inside the outer one: the inner level holds 1500 points.
    std::vector<float> small;
    // A grid of 25 columns and 20 rows, 40 twips apart with legs of 30, so the triangles neither
    // touch nor overlap. The farthest corner is at 990, 790.
    for (int i = 0; i < 500; ++i) {
        const float x = float(i % 25) * 40, y = float(i / 25) * 40;
        small.insert(small.end(), {x, y, x + 30, y, x, y + 30});
    }
    handler->beginSubmitMask();
    // Taken after the outer mask has been drawn, so that only the inner level's draws are counted.
    const size_t before = seen.size();
    handler->drawTriangles(small.data(), nullptr, 500 * 3, nullptr, 0);
    EXPECT_EQ(handler->maskLevel(1).points.size(), 1500);
    handler->endSubmitMask();
    int32_t drawn = 0;
    // 1500 points do not fit into 1100 vertices, so the level needs more than one draw. Each must
    // end on a triangle boundary, since a list cannot continue a triangle from the draw before.
    for (size_t i = before; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].primitiveType, SWF_TRIANGLE_LIST);
        EXPECT_EQ(seen[i].indices.size() % 3, 0u) << "draw " << i;
        drawn += int32_t(seen[i].indices.size());
    }
    // The sum shows that splitting the level neither loses a triangle nor draws one twice.
    EXPECT_EQ(drawn, 1500);
    handler->disableMask();
    handler->disableMask();
}

TEST_F(RenderHandlerTest, FilterPassesRunInListOrderBetweenTheTwoTargets) {
    std::vector<std::string> log;
    // The targets are smaller than the display of 320 x 240 in both directions, which makes the
    // handler clamp its viewport. Their sides differ so that the blur sizes tell width from
    // height.
    RefPtr<drivertest::RecordingTarget> a(new drivertest::RecordingTarget(driver.get(), "A", &log, 256, 128));
    RefPtr<drivertest::RecordingTarget> b(new drivertest::RecordingTarget(driver.get(), "B", &log, 256, 128));
    RefPtr<quarra::ITexture> ta = texture(256, 128), tb = texture(256, 128);
    ASSERT_TRUE(start(KZ_GENERATED_DIR, [&](PlayerInitRecord& p) {
        p.renderTargetA = a.get();
        p.renderTextureA = ta.get();
        p.renderTargetB = b.get();
        p.renderTextureB = tb.get();
    }));
    ASSERT_NE(handler->offscreenA(), nullptr);
    ASSERT_NE(handler->offscreenB(), nullptr);
    // Remembered before any filter runs: the last pass of every case must draw here, and popping a
    // target must lead back to it.
    quarra::IRenderTarget* screen = driver->getCurrentRenderTarget();

    FilterRecord matrix;
    matrix.type = FilterRecord::COLOR_MATRIX;
    matrix.matrix[0] = 0.5f;
    matrix.adders[1] = 0.25f;
    // The type is left at the record's default, which the cases below treat as a blur.
    auto blur = [](float x, float y) {
        FilterRecord f;
        f.blurX = x;
        f.blurY = y;
        return f;
    };
    FilterRecord glow;
    glow.type = FilterRecord::GLOW;
    // One expected draw: the technique, the target written, and the texture read. A blur size of
    // -1 means that it is not compared.
    struct Pass {
        const char* technique;
        quarra::IRenderTarget* target;
        quarra::ITexture* texture;
        float blurSize;
    };
    struct Case {
        const char* what;
        std::vector<FilterRecord> filters;
        std::vector<Pass> passes;
    };
    // Each pass reads what the one before wrote, so A and B swap roles, and a last "demultiply"
    // copies the result to the screen. A blur pass uses (size - 1) / 4.5 over the target's side: 8
    // across gives 7 / 4.5 / 256, and 1 down gives 0. The glow adds no pass of its own.
    const Case cases[] = {
        {"a colour matrix, a glow and a blur of (8, 4)",
         {matrix, glow, blur(8, 4)},
         {{"color", b.get(), ta.get(), 0},
          {"blurh", a.get(), tb.get(), 7.0f / 4.5f / 256},
          {"blurv", b.get(), ta.get(), 3.0f / 4.5f / 128},
          {"demultiply", screen, tb.get(), -1}}},
        {"a blur of (1, 1) still runs a vertical pass",
         {blur(1, 1)},
         {{"blurv", b.get(), ta.get(), 0}, {"demultiply", screen, tb.get(), -1}}},
        {"a blur of (6, 0.5) runs the horizontal pass alone",
         {blur(6, 0.5f)},
         {{"blurh", b.get(), ta.get(), 5.0f / 4.5f / 256}, {"demultiply", screen, tb.get(), -1}}},
        {"a glow alone is only copied", {glow}, {{"demultiply", screen, ta.get(), -1}}},
    };
    // All cases run on one handler, so each must leave targets, depth and blend mode as it found
    // them, or the next one fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handler->beginFilteredRender();
        // The second begin only raises the counter; target A is already in use and stays so. The
        // counter lets the matching inner end be told from the outer one.
        handler->beginFilteredRender();
        EXPECT_EQ(handler->offscreenDepth, 2);
        EXPECT_EQ(driver->getCurrentRenderTarget(), a.get());
        // The display (320 x 240) is clamped to the target (256 x 128).
        EXPECT_EQ(a->getViewport(), quarra::rect(0, 0, 256, 128));
        // While drawing goes to the target, a request for mode 0 selects the offscreen mode, whose
        // technique premultiplies the colours. The "demultiply" pass undoes this on the way to the
        // screen.
        handler->setBlendMode(0);
        EXPECT_EQ(handler->batcher().currentMode, SDM_OFFSCREEN);
        fill({0, 255, 0, 255});
        strip();
        CharacterEffect inner;
        inner.filters.pushBack(blur(30, 30));
        // The strip stays queued across this call: `seen` is cleared afterwards and the strip's
        // draw still turns up as its first entry.
        handler->endFilteredRender(&inner);
        EXPECT_EQ(driver->getCurrentRenderTarget(), a.get()) << "an inner pair applies no filters";
        seen.clear();
        CharacterEffect effect;
        for (const FilterRecord& f : c.filters) effect.filters.pushBack(f);
        handler->endFilteredRender(&effect);
        // One more than the passes, because the content itself is drawn into A before the first
        // filter reads it.
        ASSERT_EQ(seen.size(), c.passes.size() + 1);
        EXPECT_EQ(seen[0].technique, "default_premultiply");
        EXPECT_EQ(seen[0].target, a.get());
        for (size_t i = 0; i < c.passes.size(); ++i) {
            SCOPED_TRACE(c.passes[i].technique);
            const Seen& s = seen[i + 1];
            EXPECT_EQ(s.technique, c.passes[i].technique);
            EXPECT_EQ(s.target, c.passes[i].target);
            EXPECT_EQ(s.texture, c.passes[i].texture);
            if (c.passes[i].blurSize >= 0) EXPECT_FLOAT_EQ(s.blurSize, c.passes[i].blurSize);
            // The quad covers the movie and reads the clamped part of the target.
            ASSERT_EQ(s.vertices.size(), 4u);
            // The last vertex is the bottom right corner. Its texture coordinates are 1 because
            // the clamped viewport fills the whole 256 x 128 target; a display smaller than the
            // target would use only part of it.
            EXPECT_EQ(s.vertices[3].x, 6400.0f);
            EXPECT_EQ(s.vertices[3].u, 1.0f);
            EXPECT_EQ(s.vertices[3].v, 1.0f);
        }
        EXPECT_EQ(handler->offscreenDepth, 0);
        EXPECT_EQ(driver->getCurrentRenderTarget(), screen);
        EXPECT_EQ(screen->getViewport(), quarra::rect(0, 0, 320, 240));
        EXPECT_EQ(handler->batcher().currentMode, SDM_NORMAL);
        // The same request that chose the offscreen mode inside the pair must mean normal drawing
        // again outside it.
        handler->setBlendMode(0);
        EXPECT_EQ(handler->batcher().currentMode, SDM_NORMAL);
        seen.clear();
    }
    // Shapes draw into bitmaps through setRenderTarget: a push, and a pop of what was pushed.
    handler->setRenderTarget(handler->offscreenB());
    EXPECT_EQ(driver->getCurrentRenderTarget(), b.get());
    handler->setRenderTarget(nullptr);
    EXPECT_EQ(driver->getCurrentRenderTarget(), screen);
    // Nothing is left to take off, so the call is logged and the driver's target stays as it is.
    handler->setRenderTarget(nullptr);
    EXPECT_EQ(driver->getCurrentRenderTarget(), screen) << "the screen stays";
    EXPECT_TRUE(host.logged("no render target to remove")) << host.text();
    // This bitmap is made from the texture alone, without a render target behind it, so it cannot
    // be drawn into even though the texture is the one paired with target A.
    SwfPtr<BitmapInfo> plain = bitmapOf(ta.get());
    handler->setRenderTarget(plain.get());
    EXPECT_EQ(driver->getCurrentRenderTarget(), screen);
    EXPECT_TRUE(host.logged("is no render target")) << host.text();
    handler->endDisplay();
    // The handler was given plain pointers to the local targets and textures. It is destroyed
    // here, before they go at the end of the test; waiting for `TearDown()` would be too late.
    handler.reset();
}
