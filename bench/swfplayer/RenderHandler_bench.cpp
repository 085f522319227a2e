// One menu-like frame of the movie player at 960 x 640: 500 filled shapes (half solid, half
// linear gradients), 50 bitmap quads and 300 glyph quads, in 50 panels of ten shapes, a bitmap
// and six glyphs. The glyphs come from one 8-bit alpha atlas of 16 x 16 cells, as the
// player's glyph texture cache hands them to the render handler (cairo masks with one surface per
// glyph, its own way). The shapes are polygons tessellated once by the GLU tessellator and handed to
// the render handler as triangle lists; the render handler draws through the OpenGL ES 2 driver
// on Mesa with the GPU work waited for (glFinish). The peer is cairo filling the same polygons,
// gradients, images and glyph masks into a 960 x 640 image surface. The handler's draw calls
// per frame are a counter beside its time.
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/swf/swfplayer_render_handler_quarra.h"

#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

#include "BenchMain.h"
#include "GLOffscreenDevice.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <malloc.h>

#include <GL/glu.h>
#include <GLES2/gl2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace swfplayer;
using quarra::RefPtr;

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 640;
constexpr int kPanels = 50;
constexpr int kShapesPerPanel = 10;
constexpr int kGlyphsPerPanel = 6;
constexpr int kGradients = 4;
constexpr int kImages = 5;
constexpr int kImageSize = 64;
constexpr int kGlyphKinds = 32;
constexpr int kGlyphW = 12, kGlyphH = 16;
// The glyph atlas: 16 x 16-pixel cells, eight to a row.
constexpr int kCell = 16, kAtlasColumns = 8;
constexpr int kAtlasW = kCell * kAtlasColumns, kAtlasH = kCell * (kGlyphKinds / kAtlasColumns);

// A polygon in pixels, its triangles (points in twips, as the handler takes them) and its fill.
struct Shape {
    std::vector<double> outline;    // x, y pairs, pixels
    std::vector<float> triangles;   // x, y pairs, twips, three points a triangle
    bool gradient = false;
    int gradientIndex = 0;
    SwfColor color;
    float x0 = 0, x1 = 0;           // the gradient's span along x, pixels
};

struct Quad {
    float x = 0, y = 0;
    int image = 0;
};

struct Glyph {
    float x = 0, y = 0;
    int kind = 0;
    SwfColor color;
};

// GLU hands back triangles only when an edge-flag callback is installed.
void GLAPIENTRY tessBegin(GLenum, void*) {}
void GLAPIENTRY tessEdge(GLboolean, void*) {}
void GLAPIENTRY tessVertex(void* vertex, void* data) {
    const double* v = static_cast<const double*>(vertex);
    auto* out = static_cast<std::vector<float>*>(data);
    out->push_back(float(v[0] * 20));
    out->push_back(float(v[1] * 20));
}
void GLAPIENTRY tessEnd(void*) {}

std::vector<float> tessellate(const std::vector<double>& outline) {
    std::vector<float> out;
    GLUtesselator* tess = gluNewTess();
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&tessBegin));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(&tessEdge));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&tessVertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&tessEnd));
    std::vector<double> coords(outline.size() / 2 * 3);
    gluTessBeginPolygon(tess, &out);
    gluTessBeginContour(tess);
    for (size_t i = 0; i < outline.size() / 2; ++i) {
        coords[3 * i] = outline[2 * i];
        coords[3 * i + 1] = outline[2 * i + 1];
        coords[3 * i + 2] = 0;
        gluTessVertex(tess, &coords[3 * i], &coords[3 * i]);
    }
    gluTessEndContour(tess);
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    return out;
}

struct Frame {
    std::vector<Shape> shapes;
    std::vector<Quad> quads;
    std::vector<Glyph> glyphs;
    // Gradients as 256 x 1 RGBA rows; images RGBA; glyphs 8-bit masks.
    std::vector<std::vector<uint8_t>> gradientPixels, imagePixels, glyphPixels;
    std::vector<uint8_t> atlasPixels;

    Frame() {
        std::mt19937 random(189);
        auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
        auto byte = [&]() { return uint8_t(std::uniform_int_distribution<int>(0, 255)(random)); };
        for (int g = 0; g < kGradients; ++g) {
            const SwfColor a{byte(), byte(), byte(), 255}, b{byte(), byte(), byte(), 200};
            std::vector<uint8_t> row(256 * 4);
            for (int i = 0; i < 256; ++i) {
                const float t = i / 255.0f;
                row[4 * i] = uint8_t(a.r + (b.r - a.r) * t);
                row[4 * i + 1] = uint8_t(a.g + (b.g - a.g) * t);
                row[4 * i + 2] = uint8_t(a.b + (b.b - a.b) * t);
                row[4 * i + 3] = uint8_t(a.a + (b.a - a.a) * t);
            }
            gradientPixels.push_back(row);
        }
        for (int i = 0; i < kImages; ++i) {
            std::vector<uint8_t> px(kImageSize * kImageSize * 4);
            for (size_t k = 0; k < px.size(); k += 4) {
                px[k] = byte();
                px[k + 1] = byte();
                px[k + 2] = byte();
                px[k + 3] = 255;
            }
            imagePixels.push_back(px);
        }
        for (int i = 0; i < kGlyphKinds; ++i) {
            std::vector<uint8_t> px(kGlyphW * kGlyphH);
            for (uint8_t& p : px) p = byte() > 128 ? 255 : 0;
            glyphPixels.push_back(px);
        }
        atlasPixels.assign(size_t(kAtlasW) * kAtlasH, 0);
        for (int i = 0; i < kGlyphKinds; ++i) {
            const int x0 = (i % kAtlasColumns) * kCell, y0 = (i / kAtlasColumns) * kCell;
            for (int y = 0; y < kGlyphH; ++y)
                std::memcpy(&atlasPixels[size_t(y0 + y) * kAtlasW + x0], &glyphPixels[i][size_t(y) * kGlyphW], kGlyphW);
        }
        for (int p = 0; p < kPanels; ++p) {
            const float px = float((p % 10) * 96), py = float((p / 10) * 128);
            for (int s = 0; s < kShapesPerPanel; ++s) {
                Shape shape;
                const float cx = px + uniform(20, 76), cy = py + uniform(20, 108), r = uniform(10, 30);
                const int points = 6 + int(random() % 8);
                for (int k = 0; k < points; ++k) {
                    const float angle = 6.2831853f * k / points;
                    const float radius = k % 2 ? r : r * 0.6f;
                    shape.outline.push_back(cx + radius * std::cos(angle));
                    shape.outline.push_back(cy + radius * std::sin(angle));
                }
                shape.triangles = tessellate(shape.outline);
                shape.gradient = s >= kShapesPerPanel / 2;
                shape.gradientIndex = int(random() % kGradients);
                shape.color = {byte(), byte(), byte(), uint8_t(160 + random() % 96)};
                shape.x0 = cx - r;
                shape.x1 = cx + r;
                shapes.push_back(shape);
            }
            quads.push_back({px + 16, py + 32, p % kImages});
            for (int g = 0; g < kGlyphsPerPanel; ++g)
                glyphs.push_back({px + 8 + g * kGlyphW, py + 8, int(random() % kGlyphKinds), {255, 255, 255, 255}});
        }
    }
};

const Frame& frame() {
    static Frame f;
    return f;
}

struct Scene {
    kzbench::GLOffscreenDevice gl{kWidth, kHeight};
    RefPtr<quarra::CKzfDevice> device = gl.device();
    std::unique_ptr<QuarraRenderHandler> handler;
    std::vector<RefPtr<quarra::ITexture>> textures;
    std::vector<SwfPtr<BitmapInfo>> gradients, images;
    SwfPtr<BitmapInfo> glyphAtlas;
    bool ok = false;

    RefPtr<quarra::ITexture> texture(uint32_t w, uint32_t h, quarra::video::EPixelFormat format,
                                     const std::vector<uint8_t>& pixels) {
        quarra::STextureDesc desc;
        desc.PixelFormat = format;
        desc.Width = w;
        desc.Height = h;
        RefPtr<quarra::ITexture> t = device->getVideoDriver()->createTexture("bench bitmap", desc);
        if (!t) return t;
        auto* copy = new uint8_t[pixels.size()];
        std::memcpy(copy, pixels.data(), pixels.size());
        t->setClientData(copy, true, true);
        t->setMinFilter(quarra::ETFT_LINEAR);
        t->setMagFilter(quarra::ETFT_LINEAR);
        textures.push_back(t);
        return t;
    }
    SwfPtr<BitmapInfo> bitmap(quarra::ITexture* t) {
        BitmapInfoDesc desc;
        handler->describeTexture(t, &desc);
        return SwfPtr<BitmapInfo>(handler->createBitmapInfo(desc));
    }

    Scene() {
        if (!device) return;
        device->getFileSystem()->addFolderFileArchive(KZ_GENERATED_DIR, false, false);
        PlayerInitRecord params;
        params.videoDriver = device->getVideoDriver();
        handler.reset(static_cast<QuarraRenderHandler*>(createQuarraRenderHandler(params)));
        if (!handler) return;
        const Frame& f = frame();
        for (const auto& g : f.gradientPixels)
            gradients.push_back(bitmap(texture(256, 1, quarra::video::EPF_R8G8B8A8, g).get()));
        for (const auto& i : f.imagePixels)
            images.push_back(bitmap(texture(kImageSize, kImageSize, quarra::video::EPF_R8G8B8A8, i).get()));
        BitmapInfoDesc desc;
        desc.kind = BitmapInfoDesc::Alpha;
        desc.width = desc.textureWidth = kAtlasW;
        desc.height = desc.textureHeight = kAtlasH;
        desc.alphaData = f.atlasPixels.data();
        glyphAtlas = SwfPtr<BitmapInfo>(handler->createBitmapInfo(desc));
        ok = true;
    }

    // Draws the frame; the engine draw calls it took.
    uint32_t draw() {
        quarra::IVideoDriver* driver = device->getVideoDriver();
        const Frame& f = frame();
        driver->beginScene();
        driver->setClearColor(quarra::color(20, 24, 32, 255));
        driver->clearBuffers(1);
        handler->beginDisplay({20, 24, 32, 255}, 0, 0, kWidth, kHeight, 0, kWidth * 20, 0, kHeight * 20);
        const SwfMatrix identity;
        handler->setMatrix(identity);
        handler->setColorTransform(SwfCxform());
        size_t shape = 0, glyph = 0;
        for (int p = 0; p < kPanels; ++p) {
            for (int s = 0; s < kShapesPerPanel; ++s, ++shape) {
                const Shape& sh = f.shapes[shape];
                if (sh.gradient) {
                    // Shape twips to the gradient's 256 pixels along x.
                    SwfMatrix m;
                    m.a = 256.0f / ((sh.x1 - sh.x0) * 20);
                    m.tx = -sh.x0 * 20 * m.a;
                    m.d = 0;
                    m.ty = 0.5f;
                    handler->setFillBitmap(0, gradients[sh.gradientIndex].get(), m, true);
                } else {
                    handler->setFillColor(0, sh.color);
                }
                handler->drawTriangles(sh.triangles.data(), nullptr, int32_t(sh.triangles.size() / 2), nullptr, 0);
            }
            const Quad& q = f.quads[p];
            SwfMatrix at;
            at.tx = q.x * 20;
            at.ty = q.y * 20;
            handler->drawBitmap(at, images[q.image].get(), SwfRect{0, kImageSize * 20, 0, kImageSize * 20},
                                SwfRect{0, 1, 0, 1}, {255, 255, 255, 255});
            for (int g = 0; g < kGlyphsPerPanel; ++g, ++glyph) {
                const Glyph& gl = f.glyphs[glyph];
                SwfMatrix gat;
                gat.tx = gl.x * 20;
                gat.ty = gl.y * 20;
                const float u0 = float((gl.kind % kAtlasColumns) * kCell) / kAtlasW;
                const float v0 = float((gl.kind / kAtlasColumns) * kCell) / kAtlasH;
                handler->drawBitmap(gat, glyphAtlas.get(), SwfRect{0, kGlyphW * 20, 0, kGlyphH * 20},
                                    SwfRect{u0, u0 + float(kGlyphW) / kAtlasW, v0, v0 + float(kGlyphH) / kAtlasH},
                                    gl.color);
            }
        }
        handler->endDisplay();
        driver->endScene();
        return driver->getDrawCallCount3D();
    }
};

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

Scene& scene() {
    static Scene* s = new Scene;
    return *s;
}

void BM_RenderHandlerMenuFrame(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no driver or render handler");
        return;
    }
    // The first frame uploads the textures and builds llvmpipe's shaders: it is left out.
    uint32_t draws = s.draw();
    glFinish();
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        draws = s.draw();
        glFinish();
    }
    state.counters["draw_calls"] = double(draws);
    // The CPU of every thread, llvmpipe's rasterisers included: steadier than the wall clock
    // on a loaded machine.
    state.counters["process_cpu_ms"] =
        state.iterations() ? (processCpuSeconds() - cpu0) * 1e3 / double(state.iterations()) : 0;
}

struct CairoScene {
    cairo_surface_t* surface = nullptr;
    std::vector<cairo_pattern_t*> gradients;
    std::vector<cairo_surface_t*> images, glyphs;

    CairoScene() {
        const Frame& f = frame();
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        for (const auto& px : f.imagePixels) {
            cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kImageSize, kImageSize);
            cairo_surface_flush(img);
            unsigned char* data = cairo_image_surface_get_data(img);
            const int stride = cairo_image_surface_get_stride(img);
            for (int y = 0; y < kImageSize; ++y)
                for (int x = 0; x < kImageSize; ++x) {
                    const uint8_t* s = &px[4 * (y * kImageSize + x)];
                    uint32_t v = uint32_t(s[3]) << 24 | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
                    std::memcpy(data + y * stride + 4 * x, &v, 4);
                }
            cairo_surface_mark_dirty(img);
            images.push_back(img);
        }
        for (const auto& px : f.glyphPixels) {
            cairo_surface_t* g = cairo_image_surface_create(CAIRO_FORMAT_A8, kGlyphW, kGlyphH);
            cairo_surface_flush(g);
            unsigned char* data = cairo_image_surface_get_data(g);
            const int stride = cairo_image_surface_get_stride(g);
            for (int y = 0; y < kGlyphH; ++y) std::memcpy(data + y * stride, &px[y * kGlyphW], kGlyphW);
            cairo_surface_mark_dirty(g);
            glyphs.push_back(g);
        }
    }

    void draw() {
        const Frame& f = frame();
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 20 / 255.0, 24 / 255.0, 32 / 255.0);
        cairo_paint(cr);
        size_t glyph = 0;
        for (size_t i = 0; i < f.shapes.size(); ++i) {
            const Shape& sh = f.shapes[i];
            cairo_new_path(cr);
            cairo_move_to(cr, sh.outline[0], sh.outline[1]);
            for (size_t k = 2; k < sh.outline.size(); k += 2) cairo_line_to(cr, sh.outline[k], sh.outline[k + 1]);
            cairo_close_path(cr);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            if (sh.gradient) {
                const std::vector<uint8_t>& row = f.gradientPixels[sh.gradientIndex];
                cairo_pattern_t* p = cairo_pattern_create_linear(sh.x0, 0, sh.x1, 0);
                cairo_pattern_add_color_stop_rgba(p, 0, row[0] / 255.0, row[1] / 255.0, row[2] / 255.0, row[3] / 255.0);
                cairo_pattern_add_color_stop_rgba(p, 1, row[1020] / 255.0, row[1021] / 255.0, row[1022] / 255.0,
                                                  row[1023] / 255.0);
                cairo_set_source(cr, p);
                cairo_fill(cr);
                cairo_pattern_destroy(p);
            } else {
                cairo_set_source_rgba(cr, sh.color.r / 255.0, sh.color.g / 255.0, sh.color.b / 255.0,
                                      sh.color.a / 255.0);
                cairo_fill(cr);
            }
            if ((i + 1) % kShapesPerPanel == 0) {
                const int p = int(i / kShapesPerPanel);
                const Quad& q = f.quads[p];
                cairo_set_source_surface(cr, images[q.image], q.x, q.y);
                cairo_rectangle(cr, q.x, q.y, kImageSize, kImageSize);
                cairo_fill(cr);
                for (int g = 0; g < kGlyphsPerPanel; ++g, ++glyph) {
                    const Glyph& gl = f.glyphs[glyph];
                    cairo_set_source_rgba(cr, gl.color.r / 255.0, gl.color.g / 255.0, gl.color.b / 255.0,
                                          gl.color.a / 255.0);
                    cairo_mask_surface(cr, glyphs[gl.kind], gl.x, gl.y);
                }
            }
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
};

void BM_CairoMenuFrame(benchmark::State& state) {
    static CairoScene* s = new CairoScene;
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) s->draw();
    state.counters["process_cpu_ms"] =
        state.iterations() ? (processCpuSeconds() - cpu0) * 1e3 / double(state.iterations()) : 0;
}

} // namespace

// Wall-clock times: llvmpipe rasterises on threads of its own.
BENCHMARK(BM_RenderHandlerMenuFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CairoMenuFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
// bench-pair: BM_RenderHandlerMenuFrame vs BM_CairoMenuFrame >= 1

int main(int argc, char** argv) {
    // llvmpipe keeps every draw's state (some 33 KB) in blocks it frees once the frame is
    // rasterised. glibc would give the top of the heap back to the system after each frame and
    // fault every page in again during the next, which on this virtual machine cost more than the
    // drawing (200 ms a frame instead of 20, depending on what else sat on the heap): the memory
    // stays with the process, as a game keeps its frame memory.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    // The main thread draws: it is the context thread.
    platform.Threads().AttachMainThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
