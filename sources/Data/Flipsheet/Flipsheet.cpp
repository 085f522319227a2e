/*
 * Turns the bytes of a sprite sheet into tables of modules, frames and animations, then draws them
 * through a sprite batch or a draw target. A load reads the file, checks and copies its tables,
 * finds a texture, scales the coordinates once and finally moves the frame modules to suit the
 * screen; each of these steps relies on the one before. Draw calls run down from animation frame
 * to frame to frame module, combining flips on the way, and end in drawModule, which either widens
 * the measured box or emits one image. Colours, 2D transform, draw target and batching switch are
 * shared by all sheets and are read at the moment of each draw.
 */
#include "Data/Flipsheet/Flipsheet.h"

#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "Data/Flipsheet/SpriteBatch.h"
#include "kzf/console/Console.h"
#include "quarra/IDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Only the pointer is kept, so the colours it names must stay alive until another pointer or null
// is set.
const quarra::color* g_sheetColours = nullptr;
quarra::matrix4 g_sheetTransform;
// Borrowed, not owned: whoever sets a target has to set null or another one before destroying it.
SpriteDrawTarget* g_sheetDrawTarget = nullptr;
bool g_sheetBatching = false;

// The record sizes of the seven tables, in header order.
constexpr int64_t kSheetRecordSizes[7] = {20, 10, 16, 28, 8, 12, 9};

// A float truncated toward zero into the int32 range (NaN gives 0).
int32_t SheetTrunc(double v) {
    // NaN is the one value that differs from itself; it has to go first because it would fail both
    // range tests below and reach the cast.
    if (!(v == v)) return 0;
    // The limits are tested before the cast because converting an out-of-range double to int32_t
    // is undefined behaviour.
    if (v >= double(INT32_MAX)) return INT32_MAX;
    if (v <= double(INT32_MIN)) return INT32_MIN;
    return int32_t(v);
}

// The fraction is dropped toward zero on both sides, so 5 at scale 1.5 gives 7 and -5 gives -7.
int16_t SheetScale16(int16_t v, float s) {
    return int16_t(SheetTrunc(double(v) * double(s)));
}

// Little-endian reads at an offset the caller has checked.
uint16_t SheetU16(const uint8_t* p) {
    // Building the value from single bytes keeps the result independent of the host's byte order
    // and of the address's alignment, which matters because 9-byte and 10-byte records put fields
    // at odd places.
    return uint16_t(p[0] | p[1] << 8);
}
int16_t SheetI16(const uint8_t* p) {
    return int16_t(SheetU16(p));
}
uint32_t SheetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t SheetI32(const uint8_t* p) {
    return int32_t(SheetU32(p));
}

// The default target. It holds no state of its own, so one instance can serve all sheets.
class DriverDrawTarget : public SpriteDrawTarget {
public:
    void DrawImage(quarra::ITexture* texture, const quarra::vector2di& position, const quarra::rect& source,
                   const quarra::rect& clip, const quarra::color* colours) override {
        quarra::IVideoDriver* driver = Application::GetVideoDriver();
        if (!driver) return;
        // A flipped module arrives with its source corners swapped, which makes the width or
        // height negative. The absolute value keeps the destination upright: a source running from
        // 40 to 10 still covers 30 units, and the mirroring comes from the source alone.
        const quarra::rect destination(position.X, position.Y, position.X + std::abs(source.getWidth()),
                                       position.Y + std::abs(source.getHeight()));
        // The driver's first transform: the screen scale, with the sheets' 2D transform when it
        // is not the identity.
        float scaleX = 1.0f, scaleY = 1.0f;
        Application::GetScreenScale(scaleX, scaleY);
        const quarra::matrix4& global = Flipsheet::GetTransform2D();
        // With unit scale and an identity transform the driver's world matrix is left alone, which
        // spares two state changes for each image.
        const bool plain = scaleX == 1.0f && scaleY == 1.0f && global.getDefinitelyIdentityMatrix();
        if (!plain) {
            quarra::matrix4 transform;
            transform[0] = scaleX;
            transform[5] = scaleY;
            if (!global.getDefinitelyIdentityMatrix()) transform = transform * global;
            driver->setTransform(quarra::ETS_WORLD, transform);
        }
        // The texture's alpha cuts the shapes out of their rectangles.
        driver->draw2DImage(texture, destination, source, &clip, colours, true);
        // The identity is put back rather than an earlier matrix, so a world transform that was
        // set before a non-plain draw does not survive it.
        if (!plain) driver->setTransform(quarra::ETS_WORLD, quarra::matrix4());
    }
};

} // namespace

// --- the source of the running game ---------------------------------------------------------

FlipsheetSource FlipsheetSource::FromApplication() {
    FlipsheetSource source;
    source.readFile = [](const std::string& name, std::vector<uint8_t>& data) {
        data.clear();
        quarra::IDevice* device = Application::GetDevice();
        quarra::IFileSystem* files = device ? device->getFileSystem() : nullptr;
        quarra::RefPtr<quarra::IReadFile> file = files ? files->createAndOpenFile(name.c_str()) : nullptr;
        const int32_t size = file ? file->getSize() : 0;
        // An absent device, file system or file also ends up here with size 0, so one test covers
        // them all, and load goes on to the "_hi" name.
        if (size <= 0) return false;
        data.resize(size_t(size));
        // A partial read counts as a failure, and the buffer is emptied so that no half-filled
        // table reaches the parser.
        if (file->read(data.data(), uint32_t(size)) != size) {
            kzf::Println("Flipsheet: %s reads short", name.c_str());
            data.clear();
            return false;
        }
        return true;
    };
    source.loadTexture = [](const std::string& name) -> quarra::RefPtr<quarra::ITexture> {
        quarra::CTextureManager* textures = Application::GetTextureManager();
        return textures ? textures->getTexture(name.c_str()) : nullptr;
    };
    // The reference is cleared even when the texture manager is already gone, so the sheet never
    // keeps its texture past this call.
    source.dropTexture = [](quarra::RefPtr<quarra::ITexture>& texture) {
        quarra::CTextureManager* textures = Application::GetTextureManager();
        if (textures) textures->dropTexture(texture);
        texture = nullptr;
    };
    Application::GetRenderTargetSize(source.screenWidth, source.screenHeight);
    const PerformanceProfile* profile = GetPerformanceProfile();
    // A missing profile or a scale that is not positive becomes exactly 1, the value that makes
    // load derive the scale from the texture's width instead.
    source.profileScale = profile && profile->hudSpriteScale > 0.0f ? profile->hudSpriteScale : 1.0f;
    if (Application::GetInstance()) {
        const StartUpValues& values = Application::GetStartUpValues();
        // Otherwise displayScale stays 0, which load and drawModule both read as no display scale.
        if (values.highDensityTablet && values.contentScale > 0.0f) source.displayScale = values.contentScale;
    }
    return source;
}

// --- loading ----------------------------------------------------------------------------------

Flipsheet::Flipsheet(const std::string& name) : Flipsheet(name, FlipsheetSource::FromApplication()) {}

// A failed load does not throw: the object exists with empty tables, its queries return null, 0 or
// -1, and its draws do nothing.
Flipsheet::Flipsheet(const std::string& name, const FlipsheetSource& source) {
    load(name, source);
}

Flipsheet::~Flipsheet() {
    // The callback was copied from the source at load, because the source itself need not outlive
    // the constructor. It may be empty, in which case clearing the reference below is the whole
    // release.
    if (texture_ && dropTexture_) dropTexture_(texture_);
    texture_ = nullptr;
}

// Undoes a parse that stopped halfway, since the tables are filled one after another and a late
// error leaves the earlier ones populated. It runs before any texture or unadapted position is
// stored, so those are not touched.
void Flipsheet::clear() {
    images_.clear();
    modules_.clear();
    rects_.clear();
    frames_.clear();
    frameModules_.clear();
    anims_.clear();
    animIndex_.clear();
    animFrames_.clear();
    loaded_ = false;
}

void Flipsheet::load(const std::string& name, const FlipsheetSource& source) {
    // These two are stored before the first early return.
    dropTexture_ = source.dropTexture;
    displayScale_ = source.displayScale;
    const size_t dot = name.rfind(".sprite");
    // For example "huds.sprite" becomes "huds_hi.sprite"; a name without ".sprite" just has
    // "_hi.sprite" appended.
    const std::string high = (dot == std::string::npos ? name : name.substr(0, dot)) + "_hi.sprite";
    std::vector<uint8_t> data;
    std::string file = name;
    if (!source.readFile || !source.readFile(name, data) || data.empty()) {
        data.clear();
        file = high;
        if (!source.readFile || !source.readFile(high, data) || data.empty()) {
            kzf::Println("Flipsheet: neither %s nor %s can be read; the sheet stays empty", name.c_str(),
                         high.c_str());
            return;
        }
    }
    std::string reason;
    // The order matters: checkNesting indexes the frame-module and depth tables without bounds
    // tests and relies on parse having verified those indices.
    if (!parse(data, reason) || !checkNesting(reason)) {
        kzf::Println("Flipsheet: %s is not a usable sheet (%s); it draws nothing", file.c_str(), reason.c_str());
        clear();
        return;
    }
    loaded_ = true;
    loadedFile_ = file;

    // The texture has the name of the sheet up to its first dot after the first character.
    const size_t textureDot = name.size() > 1 ? name.find('.', 1) : std::string::npos;
    // The dot is kept so that an extension can be appended directly: "menu.sprite" gives "menu."
    // and then "menu.bmp". The requested name is used even when the "_hi" file supplied the bytes.
    const std::string base = textureDot == std::string::npos ? name + "." : name.substr(0, textureDot + 1);
    static const char* const kExtensions[] = {"bmp", "png", "tga", "psd"};
    if (source.loadTexture) {
        // The order of the list is the priority: the first name that yields a texture wins and the
        // rest are not tried.
        for (const char* extension : kExtensions) {
            texture_ = source.loadTexture(base + extension);
            if (texture_) {
                textureName_ = base + extension;
                break;
            }
        }
    }
    float s = 1.0f;
    if (texture_) {
        // A profile scale other than 1 is taken as it is. At exactly 1 the ratio of the widths
        // decides, so a 1024-wide texture with a first image 512 wide gives 2. A positive display
        // scale overrides either result.
        s = source.profileScale;
        if (s == 1.0f && !images_.empty() && images_[0].width > 0)
            s = float(texture_->getWidth()) / float(images_[0].width);
        if (source.displayScale > 0.0f) s = source.displayScale;
        // Must run once only, as it multiplies the tables in place, and after the ratio is
        // computed, because it also changes the image width used there.
        scaleBy(s);
    } else {
        kzf::Println("Flipsheet: %s has no texture (%sbmp, png, tga or psd); it draws nothing", file.c_str(),
                     base.c_str());
    }
    scale_ = s;
    name_ = name;
    // Taken after scaling and before the first adaptation, so that a later change of screen size
    // can start again from scaled but unmoved positions.
    unadapted_.reserve(frameModules_.size());
    for (const FrameModule& e : frameModules_) unadapted_.emplace_back(e.x, e.y);
    screenWidth_ = source.screenWidth;
    screenHeight_ = source.screenHeight;
    adaptToScreen(name, source.screenWidth, source.screenHeight, s);
}

// Fills the tables in an order that lets each record be checked against the header counts, which
// are known from the start, so a frame module can be tested against frames not yet read. On
// failure the tables are left partly filled and the caller clears them.
bool Flipsheet::parse(const std::vector<uint8_t>& data, std::string& reason) {
    const int64_t size = int64_t(data.size());
    if (size < kHeaderWords * 4) {
        reason = "shorter than its header";
        return false;
    }
    const uint8_t* p = data.data();
    int64_t counts[7], offsets[7];
    static const char* const kTables[7] = {"image",        "module",    "rectangle",      "frame",
                                           "frame-module", "animation", "animation-frame"};
    for (int i = 0; i < 7; ++i) {
        // The header is seven counts followed by seven offsets, four bytes each. The frame-module
        // table, number 4, has its count at byte 16 and its offset at byte 44. Both are widened to
        // 64 bits so that offset plus count times record size cannot overflow in the test below.
        counts[i] = SheetI32(p + 4 * i);
        offsets[i] = SheetI32(p + 4 * (7 + i));
        // An empty table may sit anywhere; a filled one lies wholly inside the file.
        if (counts[i] < 0 || (counts[i] > 0 && (offsets[i] < 0 || offsets[i] + counts[i] * kSheetRecordSizes[i] > size))) {
            reason = std::string("the ") + kTables[i] + " table lies outside the file";
            return false;
        }
    }
    // Indices into the frame and frame-module tables are 16-bit in the records that hold them.
    images_.resize(size_t(counts[0]));
    for (int64_t i = 0; i < counts[0]; ++i) {
        // Only the first eight bytes of the 20-byte record are used.
        const uint8_t* r = p + offsets[0] + 20 * i;
        images_[size_t(i)].width = SheetU32(r);
        images_[size_t(i)].height = SheetU32(r + 4);
    }
    modules_.resize(size_t(counts[1]));
    for (int64_t i = 0; i < counts[1]; ++i) {
        const uint8_t* r = p + offsets[1] + 10 * i;
        Module& m = modules_[size_t(i)];
        m.kind = r[0];
        m.x = SheetI16(r + 2);
        m.y = SheetI16(r + 4);
        m.width = SheetI16(r + 6);
        m.height = SheetI16(r + 8);
    }
    rects_.resize(size_t(counts[2] * 4));
    // The rectangles are stored flat, four values each, so rectangle i starts at element 4 * i, as
    // getRect expects.
    for (int64_t i = 0; i < counts[2] * 4; ++i) rects_[size_t(i)] = SheetI32(p + offsets[2] + 4 * i);
    frameModules_.resize(size_t(counts[4]));
    for (int64_t i = 0; i < counts[4]; ++i) {
        const uint8_t* r = p + offsets[4] + 8 * i;
        FrameModule& e = frameModules_[size_t(i)];
        e.index = SheetU16(r);
        e.x = SheetI16(r + 2);
        e.y = SheetI16(r + 4);
        e.flags = r[7];
        // The same index field means a frame or a module depending on the nested flag, so the flag
        // has to be read before the limit is chosen.
        const int64_t limit = (e.flags & kNestedFrame) ? counts[3] : counts[1];
        if (e.index >= limit) {
            reason = "frame module " + std::to_string(i) + " names " + ((e.flags & kNestedFrame) ? "frame " : "module ") +
                     std::to_string(e.index) + " of " + std::to_string(limit);
            return false;
        }
    }
    frames_.resize(size_t(counts[3]));
    for (int64_t i = 0; i < counts[3]; ++i) {
        const uint8_t* r = p + offsets[3] + 28 * i;
        Frame& f = frames_[size_t(i)];
        f.moduleCount = SheetI16(r);
        for (int k = 0; k < 4; ++k) f.rect[k] = SheetI32(r + 4 + 4 * k);
        f.firstModule = SheetI16(r + 20);
        // This lets the rest of the class add firstModule and an entry number below moduleCount
        // without a further check. With first 10 and count 5, the table needs at least 15 entries.
        if (f.moduleCount < 0 || f.firstModule < 0 || int64_t(f.firstModule) + f.moduleCount > counts[4]) {
            reason = "frame " + std::to_string(i) + " takes frame modules outside the table";
            return false;
        }
    }
    animFrames_.resize(size_t(counts[6]));
    for (int64_t i = 0; i < counts[6]; ++i) {
        const uint8_t* r = p + offsets[6] + 9 * i;
        AnimFrame& a = animFrames_[size_t(i)];
        a.frame = SheetU16(r);
        a.ticks = SheetU16(r + 2);
        a.x = SheetI16(r + 4);
        a.y = SheetI16(r + 6);
        a.flags = r[8];
        if (a.frame >= counts[3]) {
            reason = "animation frame " + std::to_string(i) + " names frame " + std::to_string(a.frame);
            return false;
        }
    }
    anims_.resize(size_t(counts[5]));
    for (int64_t i = 0; i < counts[5]; ++i) {
        const uint8_t* r = p + offsets[5] + 12 * i;
        Anim& a = anims_[size_t(i)];
        a.frameCount = SheetI16(r);
        a.firstFrame = SheetI16(r + 2);
        const int64_t nameAt = SheetI32(r + 8);
        // Gives getAnimFrameRecord the same guarantee for animation frames.
        if (a.frameCount < 0 || a.firstFrame < 0 || int64_t(a.firstFrame) + a.frameCount > counts[6]) {
            reason = "animation " + std::to_string(i) + " takes animation frames outside the table";
            return false;
        }
        // The search for the terminating zero is limited to the bytes left in the file, so an
        // unterminated name is reported instead of being read past the end.
        const void* end = nameAt >= 0 && nameAt < size ? std::memchr(p + nameAt, 0, size_t(size - nameAt)) : nullptr;
        if (!end) {
            reason = "the name of animation " + std::to_string(i) + " does not end inside the file";
            return false;
        }
        a.name.assign(reinterpret_cast<const char*>(p + nameAt), static_cast<const uint8_t*>(end) - (p + nameAt));
    }
    // The HUD looks its animations up by name every frame: the first of a name answers.
    animIndex_.clear();
    animIndex_.reserve(anims_.size());
    // emplace leaves an existing key alone, which is what keeps the lowest index for a repeated
    // name.
    for (size_t i = 0; i < anims_.size(); ++i) animIndex_.emplace(anims_[i].name, int32_t(i));
    return true;
}

bool Flipsheet::checkNesting(std::string& reason) const {
    // Depth of every frame by its nested entries, deepest first found by iteration: a frame's
    // depth is one more than the deepest frame it places. Frames are visited at most
    // kMaxNesting + 1 rounds, so the work stays in proportion to the table.
    const size_t n = frames_.size();
    std::vector<int32_t> depth(n, 0);
    // If A places B and B places C, in that table order, the first round gives A 1, B 1 and C 0,
    // the second raises A to 2, and the third changes nothing and accepts the sheet. A frame that
    // contains itself, directly or through others, gains depth in every round, so it never settles
    // and is refused.
    for (int32_t round = 0; round <= kMaxNesting; ++round) {
        bool changed = false;
        for (size_t f = 0; f < n; ++f) {
            const Frame& frame = frames_[f];
            int32_t d = 0;
            for (int32_t k = 0; k < frame.moduleCount; ++k) {
                const FrameModule& e = frameModules_[size_t(frame.firstModule + k)];
                if (e.flags & kNestedFrame) d = std::max(d, depth[e.index] + 1);
            }
            if (d != depth[f]) {
                depth[f] = d;
                changed = true;
            }
        }
        if (!changed) return true;
    }
    reason = "a frame nests itself or frames nest deeper than " + std::to_string(kMaxNesting);
    return false;
}

// Multiplies sizes and positions in place, each truncated toward zero on its own. Ticks, flags and
// indices are left as they are.
void Flipsheet::scaleBy(float s) {
    for (Image& image : images_) {
        image.width = uint32_t(SheetTrunc(double(image.width) * double(s)));
        image.height = uint32_t(SheetTrunc(double(image.height) * double(s)));
    }
    for (Module& m : modules_) {
        // Only kind 0 has its x and y scaled; the other kinds keep theirs as stored, while width
        // and height are scaled for every kind.
        if (m.kind == 0) {
            m.x = SheetScale16(m.x, s);
            m.y = SheetScale16(m.y, s);
        }
        m.width = SheetScale16(m.width, s);
        m.height = SheetScale16(m.height, s);
    }
    for (int32_t& v : rects_) v = SheetTrunc(double(v) * double(s));
    for (Frame& f : frames_)
        for (int32_t& v : f.rect) v = SheetTrunc(double(v) * double(s));
    for (FrameModule& e : frameModules_) {
        e.x = SheetScale16(e.x, s);
        e.y = SheetScale16(e.y, s);
    }
    for (AnimFrame& a : animFrames_) {
        a.x = SheetScale16(a.x, s);
        a.y = SheetScale16(a.y, s);
    }
}

// Moves positions in place, so it expects the scaled, unadapted ones. It is not repeatable by
// itself; the public overload restores them first.
void Flipsheet::adaptToScreen(const std::string& name, int32_t width, int32_t height, float s) {
    if (frameModules_.empty()) return;
    // The layout is wider than it is high, so a portrait size is turned to landscape before
    // comparing.
    if (width < height) std::swap(width, height);
    // The layout is 960 by 640 in unscaled sheet units and has to grow by the same factor as the
    // positions it is compared with.
    const double layoutWidth = 960.0 * double(s);
    const double layoutHeight = 640.0 * double(s);
    const bool hud = name.find("huds.sprite") != std::string::npos;
    // Tells whether a frame-module entry belongs to the given frame's run; a frame number the
    // sheet does not have gives false.
    auto within = [this](size_t entry, int32_t frame) {
        const Frame* f = getFrame(frame);
        return f && entry >= size_t(f->firstModule) && entry < size_t(f->firstModule) + size_t(f->moduleCount);
    };
    for (size_t i = 0; i < frameModules_.size(); ++i) {
        FrameModule& e = frameModules_[i];
        // The HUD's full-screen frames (the flash and the backdrop) are centred.
        if (hud && (within(i, 152) || within(i, 151))) {
            e.x = int16_t(e.x + width / 2);
            e.y = int16_t(e.y + height / 2);
            continue;
        }
        if (e.index >= modules_.size()) continue;
        const Module& m = modules_[e.index];
        // The left side is how far the module's right edge lies past the layout's centre line;
        // more than half its width, with a margin of 1, ties it to the right edge. At scale 1 on a
        // 1200-wide screen, a module 100 wide at x 800 gives 420 against 51 and moves to 1040, so
        // its gap to the right edge stays 60. At x 100 the result is -280 and it stays.
        if (SheetTrunc(double(m.width) - (layoutWidth / 2.0 - double(e.x))) > m.width / 2 + 1)
            e.x = int16_t(SheetTrunc(double(width) - layoutWidth + double(e.x)));
        // The same test on the other axis, decided separately, so a module may follow the right
        // edge, the bottom edge, both or neither.
        if (SheetTrunc(double(m.height) - (layoutHeight / 2.0 - double(e.y))) > m.height / 2 + 1)
            e.y = int16_t(SheetTrunc(double(height) - layoutHeight + double(e.y)));
    }
}

void Flipsheet::adaptToScreen(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || (width == screenWidth_ && height == screenHeight_)) return;
    if (unadapted_.size() != frameModules_.size()) return;
    // Without this reset the shifts would add up. Going from a 1200-wide to a 1000-wide screen at
    // scale 1, a module from x 800 has to land on 840, but starting from its moved position 1040
    // it would end at 1080.
    for (size_t i = 0; i < frameModules_.size(); ++i) {
        frameModules_[i].x = unadapted_[i].first;
        frameModules_[i].y = unadapted_[i].second;
    }
    screenWidth_ = width;
    screenHeight_ = height;
    adaptToScreen(name_, width, height, scale_);
}

// --- queries ------------------------------------------------------------------------------------

const Flipsheet::Image* Flipsheet::getImage(int32_t index) const {
    return index >= 0 && size_t(index) < images_.size() ? &images_[size_t(index)] : nullptr;
}

const Flipsheet::Module* Flipsheet::getModule(int32_t index) const {
    return index >= 0 && size_t(index) < modules_.size() ? &modules_[size_t(index)] : nullptr;
}

const Flipsheet::Frame* Flipsheet::getFrame(int32_t index) const {
    return index >= 0 && size_t(index) < frames_.size() ? &frames_[size_t(index)] : nullptr;
}

const Flipsheet::FrameModule* Flipsheet::getFrameModule(int32_t index) const {
    return index >= 0 && size_t(index) < frameModules_.size() ? &frameModules_[size_t(index)] : nullptr;
}

// The result points at four values inside the sheet and is valid only while the sheet lives.
const int32_t* Flipsheet::getFrameRect(int32_t frame) const {
    const Frame* f = getFrame(frame);
    return f ? f->rect : nullptr;
}

const int32_t* Flipsheet::getRect(int32_t index) const {
    // Testing the first element is enough, because the table's length is always a multiple of
    // four.
    return index >= 0 && size_t(index) * 4 < rects_.size() ? &rects_[size_t(index) * 4] : nullptr;
}

const Flipsheet::AnimFrame* Flipsheet::getAnimFrameRecord(int32_t anim, int32_t number) const {
    if (anim < 0 || size_t(anim) >= anims_.size()) return nullptr;
    const Anim& a = anims_[size_t(anim)];
    if (number < 0 || number >= a.frameCount) return nullptr;
    // No bounds test is needed here: parse has refused any animation whose run leaves the table.
    return &animFrames_[size_t(a.firstFrame + number)];
}

int32_t Flipsheet::findAnim(const char* name) const {
    if (!name) return -1;
    // The map's hash and comparison accept a string_view, so this lookup builds no temporary
    // string.
    const auto found = animIndex_.find(std::string_view(name));
    return found != animIndex_.end() ? found->second : -1;
}

int32_t Flipsheet::getAnimFrameCount(int32_t anim) const {
    return anim >= 0 && size_t(anim) < anims_.size() ? anims_[size_t(anim)].frameCount : 0;
}

int32_t Flipsheet::getAnimFrame(int32_t anim, int32_t number) const {
    const AnimFrame* a = getAnimFrameRecord(anim, number);
    return a ? a->frame : -1;
}

int32_t Flipsheet::getAnimDuration(int32_t anim) const {
    int32_t total = 0;
    // The record is dereferenced unchecked because i stays below the count, which is 0 for an
    // unknown animation.
    for (int32_t i = 0, n = getAnimFrameCount(anim); i < n; ++i) total += getAnimFrameRecord(anim, i)->ticks;
    return total;
}

// Finds the first frame whose end lies after the given time. With durations 3, 2 and 5, ticks 0 to
// 2 give frame 0, 3 and 4 give frame 1, and 5 onward gives frame 2. Time past the end stays on the
// last frame, so a looping caller has to wrap it first; an animation without frames gives -1.
int32_t Flipsheet::getAnimFrameAtTime(int32_t anim, int32_t ticks) const {
    const int32_t count = getAnimFrameCount(anim);
    int32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        sum += getAnimFrameRecord(anim, i)->ticks;
        if (sum > ticks) return i;
    }
    return count - 1;
}

// --- drawing ------------------------------------------------------------------------------------

void Flipsheet::drawAnimFrame(int32_t anim, int32_t number, int32_t x, int32_t y, uint32_t flags) {
    const AnimFrame* a = getAnimFrameRecord(anim, number);
    // The record's two low bits are shifted to 0x10 and 0x20 to line up with kFlipX and kFlipY,
    // and the exclusive or lets two flips on the same axis cancel.
    if (a) drawFrameAt(a->frame, x, y, flags ^ (uint32_t(a->flags & 3) << 4), 0);
}

void Flipsheet::drawFrame(int32_t frame, int32_t x, int32_t y, uint32_t flags) {
    drawFrameAt(frame, x, y, flags, 0);
}

void Flipsheet::drawFrameModule(int32_t frame, int32_t entry, int32_t x, int32_t y, uint32_t flags) {
    drawFrameModuleAt(frame, entry, x, y, flags, 0);
}

void Flipsheet::drawFrameAt(int32_t frame, int32_t x, int32_t y, uint32_t flags, int32_t depth) {
    const Frame* f = getFrame(frame);
    // The depth test bounds the recursion through nested frames, which come back here one level
    // deeper each time.
    if (!f || depth > kMaxNesting) return;
    for (int32_t i = 0; i < f->moduleCount; ++i) drawFrameModuleAt(frame, i, x, y, flags, depth);
}

void Flipsheet::drawFrameModuleAt(int32_t frame, int32_t entry, int32_t x, int32_t y, uint32_t flags, int32_t depth) {
    const Frame* f = getFrame(frame);
    if (!f || entry < 0 || entry >= f->moduleCount) return;
    const FrameModule& e = frameModules_[size_t(f->firstModule + entry)];
    // The entry's own flips are merged for what lies inside it, while its placement below still
    // follows the flips passed in.
    const uint32_t inner = flags ^ (uint32_t(e.flags & 3) << 4);
    if (e.flags & kNestedFrame) {
        drawFrameAt(e.index, x + e.x, y + e.y, inner, depth + 1);
        return;
    }
    const Module* m = getModule(e.index);
    if (!m) return;
    // Under a flip the module is mirrored about the frame's origin, and its width is subtracted
    // because x remains the left edge. With origin 100, offset 10 and width 30, the module covers
    // 110 to 140 unflipped and 60 to 90 flipped.
    x = (flags & kFlipX) ? x - e.x - m->width : x + e.x;
    y = (flags & kFlipY) ? y - e.y - m->height : y + e.y;
    drawModule(e.index, x, y, inner);
}

void Flipsheet::setMeasure(bool on) {
    measure_ = on;
    if (on) {
        // The limits start inverted so that the first module sets all four. If nothing is drawn,
        // the minimum stays above the maximum, which a reader of the box can test for. Switching
        // off keeps the last box.
        measured_[0] = measured_[2] = INT32_MAX;
        measured_[1] = measured_[3] = INT32_MIN;
    }
}

void Flipsheet::drawModule(int32_t module, int32_t x, int32_t y, uint32_t flags) {
    const Module* m = getModule(module);
    if (!texture_ || !m) return;
    // Measuring comes before the kind 5 test, the right shift and the clip, so the box includes
    // modules of that kind and ignores both displacements. A sheet without a texture measures
    // nothing.
    if (measure_) {
        measured_[0] = std::min(measured_[0], x);
        measured_[1] = std::max(measured_[1], x + m->width);
        measured_[2] = std::min(measured_[2], y);
        measured_[3] = std::max(measured_[3], y + m->height);
        return;
    }
    if (m->kind == 5) return;
    if (rightShift_) x += 120;
    const int32_t left = offsetX_ + x, top = offsetY_ + y;
    // This rectangle is the quad itself when batching, but only the clip for an immediate draw,
    // where the image starts at x, y. A 50 by 10 module at 200, 100, with a width override of 20
    // and no offset or shift, gives 200, 100 to 220, 110.
    const quarra::rect destination(left, top, left + (overrideWidth_ < 0 ? m->width : overrideWidth_),
                                   top + (overrideHeight_ < 0 ? m->height : overrideHeight_));
    quarra::rect source(m->x, m->y, m->x + m->width, m->y + m->height);
    // Mirroring is done by swapping the source corners, leaving the destination as it is.
    if (flags & kFlipX) std::swap(source.UpperLeftCorner.X, source.LowerRightCorner.X);
    if (flags & kFlipY) std::swap(source.UpperLeftCorner.Y, source.LowerRightCorner.Y);

    SpriteBatch* batch = SpriteBatch::GetInstance();
    // A batch holds one texture, so a sheet with another one falls through to the immediate draw
    // even while batching is on.
    if (g_sheetBatching && batch && batch->getTexture() == texture_.get()) {
        // The batch takes a single colour, so only the first of the four corners counts on this
        // path.
        batch->addQuad(destination, source, g_sheetColours ? g_sheetColours[0] : quarra::color());
        return;
    }
    // The sheet's positions are in texels of a texture drawn at the display scale.
    if (displayScale_ > 0.0f) {
        // Brings the scaled coordinates back to texels. At display scale 2, a module stored at x
        // 10 with width 30 was loaded as 20 and 60, and its source of 20 to 80 becomes 10 to 40
        // again.
        source = quarra::rect(SheetTrunc(source.UpperLeftCorner.X / double(displayScale_)),
                              SheetTrunc(source.UpperLeftCorner.Y / double(displayScale_)),
                              SheetTrunc(source.LowerRightCorner.X / double(displayScale_)),
                              SheetTrunc(source.LowerRightCorner.Y / double(displayScale_)));
    }
    static DriverDrawTarget driverTarget;
    SpriteDrawTarget* target = g_sheetDrawTarget ? g_sheetDrawTarget : &driverTarget;
    target->DrawImage(texture_.get(), quarra::vector2di(x, y), source, destination, g_sheetColours);
}

void Flipsheet::SetTransform2D(const quarra::matrix4& transform) {
    // The matrix is copied, unlike the colours and the draw target, so the caller's may go out of
    // scope.
    g_sheetTransform = transform;
}

const quarra::matrix4& Flipsheet::GetTransform2D() {
    return g_sheetTransform;
}

void Flipsheet::SetCurrentColours(const quarra::color* colours) {
    g_sheetColours = colours;
}

const quarra::color* Flipsheet::GetCurrentColours() {
    return g_sheetColours;
}

void Flipsheet::SetDrawTarget(SpriteDrawTarget* target) {
    g_sheetDrawTarget = target;
}

void Flipsheet::SetBatching(bool on) {
    g_sheetBatching = on;
}

bool Flipsheet::IsBatching() {
    return g_sheetBatching;
}
