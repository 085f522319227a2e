/*
 * Opens host-supplied font files with FreeType and turns their characters into textures. getFace
 * finds and caches a face by name and style, and getGlyph measures a character and remembers the
 * result in that face. With a glyph atlas, getGlyph does not draw: getCachedGlyphRect later finds
 * or rasterizes the cell for a character, size and effect. Without one, getGlyph renders each
 * glyph into a texture of its own. Atlas cells are keyed by face address, so the atlas is emptied
 * whenever the faces are closed.
 */
#include "swfplayer/text/FreeTypeGlyphProvider.h"

#include "swfplayer/base/FlashHostInterface.h"
#include "swfplayer/base/SwfFile.h"
#include "swfplayer/base/SwfLog.h"
#include "swfplayer/display/FilterList.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/swf/RenderHandler.h"
#include "swfplayer/text/GlyphTextureCache.h"

#include "kzf/io/FileStream.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_MODULE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace swfplayer {

namespace {

// FreeType allocates through the player's hooks.
void* ftAlloc(FT_Memory, long size) {
    return size > 0 ? swf_malloc(size_t(size)) : nullptr;
}
void ftFree(FT_Memory, void* block) {
    swf_free(block);
}
void* ftRealloc(FT_Memory, long oldSize, long newSize, void* block) {
    if (newSize <= 0) return nullptr;
    return swf_realloc(block, size_t(newSize), oldSize > 0 ? size_t(oldSize) : 0);
}

// Doubles start, which has to be a power of two itself: 37 from 1 gives 64, and 64 stays 64. The
// cap at 2^30 keeps the shift from overflowing.
int32_t powerOfTwoAtLeast(int32_t value, int32_t start) {
    int32_t n = start;
    while (n < value && n < (1 << 30)) n <<= 1;
    return n;
}

// t[i] = floor(sqrt(255 i)): the glow's fall-off curve.
const uint8_t* glowCurve() {
    static uint8_t table[256];
    static bool made = false;
    if (!made) {
        // For example t[64] = 127 and t[127] = 179. The glow looks each level up twice, which
        // lifts the middle values further.
        for (int i = 0; i < 256; ++i) table[i] = uint8_t(std::floor(std::sqrt(255.0 * i)));
        made = true;
    }
    return table;
}

// An 8-bit view of a rendered glyph bitmap (rows top to bottom), converting other pixel modes;
// monochrome bits become coverage 255.
struct GrayBitmap {
    FT_Library library = nullptr;
    FT_Bitmap converted;
    bool ownsConverted = false;
    // Unless the bitmap was converted, this points into the face's glyph slot, so the view holds
    // just until the next FT_Load_Char on that face.
    const uint8_t* buffer = nullptr;
    int32_t width = 0, rows = 0, pitch = 0;

    GrayBitmap(FT_Library lib, const FT_Bitmap& source) : library(lib) {
        FT_Bitmap_Init(&converted);
        const FT_Bitmap* use = &source;
        if (source.pixel_mode != FT_PIXEL_MODE_GRAY) {
            if (FT_Bitmap_Convert(library, &source, &converted, 1) != 0) return;
            ownsConverted = true;
            if (source.pixel_mode == FT_PIXEL_MODE_MONO) {
                const int32_t bytes = int32_t(std::abs(converted.pitch)) * int32_t(converted.rows);
                // Conversion leaves monochrome pixels as 0 or 1; negated in eight bits, 1 becomes
                // 255 and 0 stays 0.
                for (int32_t i = 0; i < bytes; ++i) converted.buffer[i] = uint8_t(-converted.buffer[i]);
            }
            use = &converted;
        }
        buffer = use->buffer;
        width = int32_t(use->width);
        rows = int32_t(use->rows);
        pitch = int32_t(use->pitch);
    }
    ~GrayBitmap() {
        if (ownsConverted) FT_Bitmap_Done(library, &converted);
    }
    GrayBitmap(const GrayBitmap&) = delete;
    GrayBitmap& operator=(const GrayBitmap&) = delete;

    // A blank glyph such as a space has no buffer but is still usable, because the loops over its
    // rows do nothing.
    bool valid() const { return buffer != nullptr || width == 0 || rows == 0; }
    int32_t rowBytes() const { return pitch < 0 ? -pitch : pitch; }
    // A negative pitch stores the rows bottom to top.
    const uint8_t* row(int32_t y) const {
        // With 3 rows and a pitch of -8, row 0 lies 16 bytes into the buffer and row 2 at its
        // start.
        return pitch >= 0 ? buffer + int64_t(y) * pitch : buffer + int64_t(rows - 1 - y) * -pitch;
    }
};

// The size is state of the shared face, so it has to be set again before each load. The scaled
// size is cut to whole pixels: 12 at scale 1.5 gives 18, while 1 at scale 0.5 gives 0 and is
// refused.
bool setPixelSize(FT_Face face, int32_t pixelSize, float scale) {
    const int32_t pixels = int32_t(float(pixelSize) * scale);
    return pixels >= 1 && FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) == 0;
}

// The order matches GlyphEntry::rect: left offset, u extent, top offset, v extent. Either
// destination may be null.
void copyOut(const CachedGlyph& glyph, float rect[4], float* advance) {
    if (rect) {
        rect[0] = glyph.x0;
        rect[1] = glyph.uExtent;
        rect[2] = glyph.y0;
        rect[3] = glyph.vExtent;
    }
    if (advance) *advance = glyph.advance;
}

} // namespace

// Takes over the FreeType handle and the buffer; the buffer is null for a face opened from a path.
FontFace::FontFace(const SwfString& k, FT_Face f, SwfByteBuffer* b) : key(k), face(f), bytes(b) {}

FontFace::~FontFace() {
    close();
}

// The handle goes before the bytes, because a memory face reads from that buffer for as long as it
// is open. Both pointers are cleared, so the destructor can run after emptyFaces has already
// closed the face.
void FontFace::close() {
    if (face) FT_Done_Face(face);
    face = nullptr;
    glyphs.clear();
    delete bytes;
    bytes = nullptr;
}

FreeTypeGlyphProvider::FreeTypeGlyphProvider(int32_t cacheWidth, int32_t cacheHeight, float scale) : scale_(scale) {
    memory_ = static_cast<FT_MemoryRec_*>(swf_malloc(sizeof(FT_MemoryRec_)));
    FT_Error error = memory_ ? 0 : FT_Err_Out_Of_Memory;
    if (memory_) {
        memory_->user = nullptr;
        memory_->alloc = ftAlloc;
        memory_->free = ftFree;
        memory_->realloc = ftRealloc;
        error = FT_New_Library(memory_, &library_);
        // FT_New_Library registers no modules by itself; without this call there would be no
        // driver to open a font with.
        if (error == 0) FT_Add_Default_Modules(library_);
    }
    if (error != 0) {
        std::fprintf(stderr, "can't init FreeType!  error = %d\n", int(error));
        std::exit(1);
    }
    // If either dimension is not positive there is no atlas: getGlyph then makes a texture per
    // glyph, and rasterize and getCachedGlyphRect report failure.
    if (cacheWidth > 0 && cacheHeight > 0) cache_ = new GlyphTextureCache(cacheWidth, cacheHeight, 1);
}

FreeTypeGlyphProvider::~FreeTypeGlyphProvider() {
    delete cache_;
    // Cleared so that emptyFaces skips the atlas just deleted.
    cache_ = nullptr;
    // Faces close before their library; a face something still counts keeps no handle.
    emptyFaces();
    if (library_) {
        FT_Error error = FT_Done_Library(library_);
        if (error != 0) std::fprintf(stderr, "can't close FreeType!  error = %d\n", int(error));
    }
    // Freed last, because FT_Done_Library still releases its blocks through the hooks stored here.
    swf_free(memory_);
}

// Faces and their measured glyphs stay. The measurements hold no cell positions, so they remain
// right while getCachedGlyphRect draws the cells again on demand.
void FreeTypeGlyphProvider::clear() {
    if (cache_) cache_->clear();
}

void FreeTypeGlyphProvider::emptyFaces() {
    // Cells are keyed by face address: none may outlive its face, or a new face made at the
    // same address would find the old one's glyphs.
    if (cache_) cache_->clear();
    for (auto& entry : faces_) {
        // Null entries are the misses getFace remembers. Dropping them as well lets those fonts be
        // looked for again.
        if (entry.value) entry.value->close();
    }
    faces_.clear();
}

// The key is the name with a suffix for the style, so bold italic "Serif" is stored as "SerifBI".
// The face returned belongs to the map and loses its handle at the next emptyFaces.
FontFace* FreeTypeGlyphProvider::getFace(const SwfString& name, bool bold, bool italic) {
    SwfString key(name);
    if (bold) key.append("B");
    if (italic) key.append("I");
    // A hit may hold null, which means the host had no such font.
    if (const SwfPtr<FontFace>* cached = faces_.find(key)) return cached->get();

    FontFileRequest request;
    request.name = name;
    request.bold = bold ? 1 : 0;
    request.italic = italic ? 1 : 0;
    FontFileResult result;
    // Set before the host is asked, so the file is read into memory unless the host changes it.
    result.loadIntoMemory = 1;
    FlashHostInterface* host = swf_get_host_interface();
    if (!host || !host->findFontFile(request, &result)) {
        swf_log("can't find font file '%s'\n", name.c_str());
        // Remembering the miss spares asking the host for each character of a missing font. A file
        // that is found but does not open is not remembered, so it is tried again on the next
        // call.
        faces_.set(key, SwfPtr<FontFace>());
        return nullptr;
    }

    FT_Face face = nullptr;
    SwfByteBuffer* bytes = nullptr;
    if (result.loadIntoMemory) {
        SwfFile file;
        file.openHostFile(result.path.c_str(), "rb");
        if (file.error == 0 && file.seekEnd() == SwfFile::kSeekOk) {
            const int32_t size = file.position();
            file.seekTo(0);
            // FreeType does not copy the data of a memory face, so the buffer must live as long as
            // the face; FontFace takes it over below. A short read leaves face null and the buffer
            // is dropped.
            bytes = new SwfByteBuffer;
            if (size > 0 && bytes && bytes->resize(size) && file.readInto(bytes, size) == size &&
                FT_New_Memory_Face(library_, bytes->data(), FT_Long(size), 0, &face) != 0) {
                face = nullptr;
            }
        }
        if (!face) {
            delete bytes;
            bytes = nullptr;
        }
    } else {
        // The stream serves just to resolve the path; FT_New_Face opens the file itself.
        kzf::FileStream stream;
        if (stream.Open(result.path.c_str(), kzf::kFileRead | kzf::kFileLocationAlternate)) {
            char full[256];
            stream.GetFullPath(full, sizeof full);
            stream.Close();
            if (FT_New_Face(library_, full, 0, &face) != 0) face = nullptr;
        }
    }
    if (!face) {
        swf_log("some error opening font '%s'\n", result.path.c_str());
        return nullptr;
    }
    SwfPtr<FontFace> made(new FontFace(key, face, bytes));
    // Nothing owns the handle and the buffer yet, so both are released by hand, the face first.
    if (!made) {
        FT_Done_Face(face);
        delete bytes;
        return nullptr;
    }
    faces_.set(key, made);
    return made.get();
}

BitmapInfo* FreeTypeGlyphProvider::getGlyph(uint16_t code, const SwfString& name, bool bold, bool italic,
                                            int32_t pixelSize, float rect[4], float* advance) {
    return getGlyph(code, getFace(name, bold, italic), pixelSize, rect, advance);
}

// Extents and offsets are fractions of the cell or texture, the advance is in 1/1024 em. Results
// are kept per face, and failures are not, so a character that did not load is tried again.
BitmapInfo* FreeTypeGlyphProvider::getGlyph(uint16_t code, FontFace* fontFace, int32_t pixelSize, float rect[4],
                                            float* advance) {
    if (!fontFace || !fontFace->face) return nullptr;
    // Character in the low half, size in the high half: 65 at size 12 gives 12 * 65536 + 65 =
    // 786497.
    const uint32_t glyphKey = uint32_t(code) | uint32_t(pixelSize) << 16;
    if (const CachedGlyph* cached = fontFace->glyphs.find(glyphKey)) {
        copyOut(*cached, rect, advance);
        return cached->texture.get();
    }

    FT_Face face = fontFace->face;
    if (!setPixelSize(face, pixelSize, scale_)) return nullptr;
    CachedGlyph glyph;
    if (cache_) {
        if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) != 0) return nullptr;
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        // FreeType metrics are in 1/64 pixel. A width of 640 is 10 pixels, plus a clear pixel on
        // each side makes 12; if rounding turns that into a cell of 16, uExtent is 12 / 16 = 0.75.
        // The added 128 below is the same two pixels.
        int32_t cellWidth = int32_t(m.width / 64 + 2);
        int32_t cellHeight = int32_t(m.height / 64 + 2);
        GlyphTextureCache::roundCellSize(&cellWidth, &cellHeight);
        glyph.uExtent = float((m.width + 128) / 64) / float(cellWidth);
        glyph.vExtent = float((m.height + 128) / 64) / float(cellHeight);
        glyph.texture = cache_->getTexture();
    } else {
        if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) return nullptr;
        GrayBitmap bitmap(library_, face->glyph->bitmap);
        if (!bitmap.valid()) return nullptr;
        // Ten bytes a row give a texture 16 wide. A blank glyph still gets one of 4 by 1, so the
        // texture has no zero side.
        const int32_t textureWidth = powerOfTwoAtLeast(std::max(bitmap.rowBytes(), 4), 1);
        const int32_t textureHeight = powerOfTwoAtLeast(bitmap.rows, 1);
        SwfByteBuffer pixels;
        if (!pixels.resize(textureWidth * textureHeight)) return nullptr;
        // The glyph rarely fills the rounded-up size, and what lies right of and below it has to
        // be transparent.
        std::memset(pixels.data(), 0, size_t(textureWidth) * size_t(textureHeight));
        for (int32_t y = 0; y < bitmap.rows; ++y) {
            std::memcpy(pixels.data() + y * textureWidth, bitmap.row(y), size_t(bitmap.rowBytes()));
        }
        glyph.texture = createBitmapInfoAlpha(textureWidth, textureHeight, pixels.data());
        glyph.uExtent = float(bitmap.width) / float(textureWidth);
        glyph.vExtent = float(bitmap.rows) / float(textureHeight);
    }
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    // The offsets include the one-pixel border. For the glyph 640 wide with uExtent 0.75 and a
    // left bearing of 128 (2 pixels), x0 is -(0.75 * 64 / 768) = -0.0625, one texel of 16. A glyph
    // without width or height gets 0, as a space does.
    glyph.x0 = m.width < 1 ? 0.0f : -(glyph.uExtent * float(m.horiBearingX - 64) / float(m.width + 128));
    glyph.y0 = m.height < 1 ? 0.0f : glyph.vExtent * float(m.horiBearingY + 64) / float(m.height + 128);
    // At scale 1 and size 16, an advance of 8 pixels is 512 in FreeType's units and comes out as
    // 512, half of 1024. The division is sound because setPixelSize has refused a size of 0.
    glyph.advance = 16.0f / float(pixelSize) * float(m.horiAdvance);
    fontFace->glyphs.set(glyphKey, glyph);
    copyOut(glyph, rect, advance);
    return glyph.texture.get();
}

// Glow takes precedence over blur, as it does in rasterize. A bitmap 10 wide and 7 high with a
// glow of 2 needs 12 + 6 = 18 by 9 + 6 = 15 before rounding.
void FreeTypeGlyphProvider::cellSizeFor(int32_t pitch, int32_t rows, int32_t glow, int32_t blurX, int32_t blurY,
                                        int32_t* width, int32_t* height) {
    int32_t w = pitch + 2, h = rows + 2;
    if (glow > 0) {
        w += 2 * glow + 2;
        h += 2 * glow + 2;
    } else if (blurX > 0 || blurY > 0) {
        w += 2 * blurX + 2;
        h += 2 * blurY + 2;
    }
    GlyphTextureCache::roundCellSize(&w, &h);
    *width = w;
    *height = h;
}

// A full atlas and a glyph that cannot be drawn both come back as 0 here; getCachedGlyphRect calls
// rasterize directly to tell them apart.
int FreeTypeGlyphProvider::rasterizeGlyph(uint16_t code, FontFace* face, int32_t pixelSize, const GlyphEffect& effect,
                                          int mode) {
    return rasterize(code, face, pixelSize, effect, mode) == Outcome::Done ? 1 : 0;
}

// Draws one glyph with its effect into a new atlas cell. NoCell means the atlas had no room and
// another attempt may succeed after making some; Failed means that making room would not help.
// Mode 1 may take cells away from other glyphs, any other mode uses free space.
FreeTypeGlyphProvider::Outcome FreeTypeGlyphProvider::rasterize(uint16_t code, FontFace* fontFace, int32_t pixelSize,
                                                                const GlyphEffect& effect, int mode) {
    if (!cache_ || !fontFace || !fontFace->face) return Outcome::Failed;
    uint8_t* pixels = cache_->beginWriting();
    if (!pixels) return Outcome::Failed;
    FT_Face face = fontFace->face;
    if (!setPixelSize(face, pixelSize, scale_) || FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) {
        return Outcome::Failed;
    }
    GrayBitmap bitmap(library_, face->glyph->bitmap);
    if (!bitmap.valid()) return Outcome::Failed;

    // Effects scale with the glyph so that they keep their proportion, and are cut to whole
    // pixels: a glow of 1 at scale 0.5 disappears.
    const int32_t glow = int32_t(float(effect.glow) * scale_);
    const int32_t bx = int32_t(float(effect.blurX) * scale_);
    const int32_t by = int32_t(float(effect.blurY) * scale_);
    int32_t cellWidth = 0, cellHeight = 0;
    cellSizeFor(bitmap.rowBytes(), bitmap.rows, glow, bx, by, &cellWidth, &cellHeight);
    // Failed rather than NoCell: a cell larger than the atlas would not fit even after wiping it,
    // and the other glyphs would be lost for nothing.
    if (cellWidth > cache_->width() || cellHeight > cache_->height()) return Outcome::Failed;

    GlyphCacheRegion* region = mode == 1 ? cache_->evictAndAllocate(cellWidth, cellHeight)
                                         : cache_->allocate(cellWidth, cellHeight);
    if (!region) return Outcome::NoCell;
    region->stamp = cache_->takeStamp();
    cache_->addKey(GlyphCacheKey(fontFace, GlyphCacheKey::codeWord(code, pixelSize), effect.word()),
                   region);

    const GlyphTexelRect texels = cache_->texelRect(region);
    const int32_t bpp = cache_->bytesPerPixel();
    const size_t stride = size_t(cache_->width()) * size_t(bpp);
    uint8_t* cell = pixels + size_t(texels.y0) * stride + size_t(texels.x0) * size_t(bpp);
    // A reused cell still holds the previous glyph, and the parts not drawn over must be clear.
    for (int32_t y = 0; y < cellHeight; ++y) std::memset(cell + y * stride, 0, size_t(cellWidth) * size_t(bpp));

    // The rows to copy into the cell: the bitmap itself, or the glow or blur made from it.
    SwfByteBuffer scratch, blurred;
    const uint8_t* source = nullptr;
    int32_t sourcePitch = 0, sourceWidth = 0, sourceRows = 0;
    if (glow > 0) {
        if (!scratch.resize(cellWidth * cellHeight)) return Outcome::Failed;
        std::memset(scratch.data(), 0, size_t(cellWidth) * size_t(cellHeight));
        const uint8_t* t = glowCurve();
        // Stamps the bitmap at every offset within the glow, weighted by distance from the centre.
        // With a glow of 2 the centre weighs 1; two pixels straight to the side gives level 127,
        // which the curve lifts to 179 and then 213, a weight of about 0.84; a corner weighs 0.
        for (int32_t dy = 2 * glow; dy >= 0; --dy) {
            for (int32_t dx = 2 * glow; dx >= 0; --dx) {
                float w = float(2 * glow - std::abs(dx - glow) - std::abs(dy - glow)) / float(2 * glow) * 255.0f;
                const int32_t level = int32_t(std::clamp(w, 0.0f, 255.0f));
                const float weight = float(t[t[level]]) / 255.0f;
                for (int32_t y = 0; y < bitmap.rows; ++y) {
                    const uint8_t* in = bitmap.row(y);
                    uint8_t* out = scratch.data() + (dy + y) * cellWidth + dx;
                    for (int32_t x = 0; x < bitmap.width; ++x) {
                        const int32_t v = std::min(255, int32_t(weight * float(in[x])));
                        // Taking the maximum rather than a sum keeps overlapping stamps from
                        // piling up to full coverage.
                        if (v > out[x]) out[x] = uint8_t(v);
                    }
                }
            }
        }
        source = scratch.data();
        sourcePitch = cellWidth;
        // One less than the cell each way, since the copy starts one pixel in and would otherwise
        // run over the right and bottom edges.
        sourceWidth = cellWidth - 1;
        sourceRows = cellHeight - 1;
    } else if (bx > 0 || by > 0) {
        // The glyph sits in the middle with room for the blur to spread: 10 by 7 with blurs of 2
        // and 1 becomes 14 by 9.
        const int32_t w = bitmap.width + 2 * bx, h = bitmap.rows + 2 * by;
        if (!scratch.resize(w * h) || !blurred.resize(w * h)) return Outcome::Failed;
        std::memset(scratch.data(), 0, size_t(w) * size_t(h));
        std::memset(blurred.data(), 0, size_t(w) * size_t(h));
        for (int32_t y = 0; y < bitmap.rows; ++y) {
            std::memcpy(scratch.data() + (by + y) * w + bx, bitmap.row(y), size_t(bitmap.width));
        }
        FilterRecord blur;
        blur.type = FilterRecord::BLUR;
        blur.blurX = float(bx);
        blur.blurY = float(by);
        blur.passes = 1;
        FilterContext context;
        context.filter = &blur;
        context.source = ImageView{scratch.data(), 0, 0, w, h, w, 1};
        context.destination = ImageView{blurred.data(), 0, 0, w, h, w, 1};
        applyFilterToImage(&context);
        // Read back from the context, which the filter receives by pointer, so the destination
        // view says where the result's rows lie.
        source = context.destination.row(0);
        sourcePitch = context.destination.stride;
        sourceWidth = w;
        sourceRows = h;
    }

    // The image goes one pixel in from the cell's top-left: the glyph's quad starts a pixel left
    // of and above its bitmap (bearing - 1, bearing + 1), and the clear border keeps filtering
    // from reaching the neighbouring cells. The cell has room for it on both sides.
    uint8_t* inside = cell + stride + size_t(bpp);
    for (int32_t y = 0; y < (source ? sourceRows : bitmap.rows); ++y) {
        const uint8_t* in = source ? source + y * sourcePitch : bitmap.row(y);
        const int32_t n = source ? sourceWidth : bitmap.width;
        uint8_t* out = inside + y * stride;
        // A one-byte atlas stores coverage directly; otherwise four bytes per pixel are assumed,
        // white with the coverage as alpha.
        if (bpp == 1) {
            std::memcpy(out, in, size_t(n));
        } else {
            for (int32_t x = 0; x < n; ++x) {
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = 255;
                out[4 * x + 3] = in[x];
            }
        }
    }
    return Outcome::Done;
}

// Makes room in rising steps: free space first, then evicting cells, then clearing the whole
// atlas. With out null the call just makes sure that the glyph is in the atlas.
bool FreeTypeGlyphProvider::getCachedGlyphRect(uint16_t code, FontFace* face, int32_t pixelSize,
                                               const GlyphEffect& effect, GlyphPixelRect* out) {
    if (!cache_ || !face) return false;
    const GlyphCacheKey key(face, GlyphCacheKey::codeWord(code, pixelSize), effect.word());
    int32_t index = cache_->findRegion(key);
    if (index < 0) {
        Outcome outcome = rasterize(code, face, pixelSize, effect, 0);
        // Only a full atlas is worth reusing cells or wiping it; a glyph FreeType cannot load
        // stays undrawn without costing the others theirs.
        if (outcome == Outcome::NoCell) {
            // Drawing already queued may still refer to cells that are about to be overwritten, so
            // it has to be carried out first.
            if (RenderHandler* handler = swf_get_render_handler()) handler->flush();
            outcome = rasterize(code, face, pixelSize, effect, 1);
            if (outcome == Outcome::NoCell) {
                cache_->clear();
                // The outcome is not needed, because the look-up below decides whether there is a
                // cell.
                rasterize(code, face, pixelSize, effect, 0);
            }
        }
        index = cache_->findRegion(key);
        if (index < 0) return false;
    }
    const GlyphTexelRect texels = cache_->texelRect(cache_->regionAt(index));
    if (out) {
        out->left = int32_t(texels.x0);
        out->right = int32_t(texels.x1);
        out->top = int32_t(texels.y0);
        out->bottom = int32_t(texels.y1);
    }
    return true;
}

} // namespace swfplayer
