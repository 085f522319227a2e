#pragma once
// A loaded ".sprite" sheet: rectangles of one texture (modules), frames made of placed modules
// (or of nested frames) and timed animations of frames. The HUD, the minimap and the map view
// draw from it at screen positions, with horizontal (0x10) and vertical (0x20) flips that a
// flip inside a flipped frame cancels. Loading scales the sheet to the texture and the
// display and moves what lies right of or below the centre of the layout it was made for to
// keep its distance to the screen's right and bottom edges.
//
// The file is checked whole when it loads: a table, count, index or name outside the file, or
// a frame that nests itself, gives a log line naming the file and an empty sheet that draws
// nothing. The records are copied out of the file into the sheet's own tables, so nothing
// reads the file's bytes after the load. Game thread only.
#include "quarra/core/Color.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Matrix4.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarra {
class ITexture;
}

// Where a sheet's bytes, its texture and the screen it adapts to come from. FromApplication
// gives the running game's file system, texture manager, render target and scales.
struct FlipsheetSource {
    // The whole file; false or nothing read for a missing or empty file.
    std::function<bool(const std::string& name, std::vector<uint8_t>& data)> readFile;
    // The texture of that file name, or null.
    std::function<quarra::RefPtr<quarra::ITexture>(const std::string& name)> loadTexture;
    // Releases the sheet's reference; the texture manager forgets the texture when only it
    // still held it.
    std::function<void(quarra::RefPtr<quarra::ITexture>& texture)> dropTexture;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    // The device profile's sprite scale (exactly 1: the texture's width over the first image's).
    float profileScale = 1.0f;
    // The high-resolution display scale (2.0 or 1.41); 0 when the display has none.
    float displayScale = 0.0f;

    static FlipsheetSource FromApplication();
};

// What a sheet's immediate draws go to; the default draws through the video driver's 2D image
// call. Tests put a recorder in its place.
class SpriteDrawTarget {
public:
    virtual ~SpriteDrawTarget() = default;
    // The source rectangle's size at position, cut to the clip; four corner colours or none
    // (opaque white).
    virtual void DrawImage(quarra::ITexture* texture, const quarra::vector2di& position, const quarra::rect& source,
                           const quarra::rect& clip, const quarra::color* colours) = 0;
};

class Flipsheet {
public:
    struct Module {
        uint8_t kind = 0;
        int16_t x = 0, y = 0, width = 0, height = 0;
    };
    struct Frame {
        int16_t moduleCount = 0;
        int32_t rect[4] = {0, 0, 0, 0};
        int16_t firstModule = 0;
    };
    struct FrameModule {
        uint16_t index = 0;
        int16_t x = 0, y = 0;
        uint8_t flags = 0;
    };
    struct Anim {
        int16_t frameCount = 0;
        int16_t firstFrame = 0;
        std::string name;
    };
    struct AnimFrame {
        uint16_t frame = 0;
        uint16_t ticks = 0;
        int16_t x = 0, y = 0;
        uint8_t flags = 0;
    };
    struct Image {
        uint32_t width = 0, height = 0;
    };

    static constexpr uint32_t kFlipX = 0x10;
    static constexpr uint32_t kFlipY = 0x20;
    // Frame-module flag: the entry places a whole frame.
    static constexpr uint8_t kNestedFrame = 0x08;
    // Deeper nesting than this is refused at load (and never followed when drawing).
    static constexpr int32_t kMaxNesting = 8;
    static constexpr int32_t kHeaderWords = 14;

    // Loads name, or its "_hi.sprite" variant when name is missing or empty.
    explicit Flipsheet(const std::string& name);
    Flipsheet(const std::string& name, const FlipsheetSource& source);
    ~Flipsheet();
    Flipsheet(const Flipsheet&) = delete;
    Flipsheet& operator=(const Flipsheet&) = delete;

    // Nothing to do after the load (kept for the HUD's start-up order).
    void prepare() {}
    // Places the frame modules for another screen size as a load at that size would (a window
    // resized); nothing when the size is the one in force or empty.
    void adaptToScreen(int32_t width, int32_t height);
    int32_t getScreenWidth() const { return screenWidth_; }
    int32_t getScreenHeight() const { return screenHeight_; }

    bool isLoaded() const { return loaded_; }
    quarra::ITexture* getTexture() const { return texture_.get(); }
    float getScale() const { return scale_; }
    // The file the bytes came from ("" when none), and the texture's name ("" when none).
    const std::string& getLoadedFile() const { return loadedFile_; }
    const std::string& getTextureName() const { return textureName_; }

    int32_t getModuleCount() const { return int32_t(modules_.size()); }
    int32_t getFrameCount() const { return int32_t(frames_.size()); }
    int32_t getFrameModuleCount() const { return int32_t(frameModules_.size()); }
    int32_t getAnimCount() const { return int32_t(anims_.size()); }
    const Image* getImage(int32_t index) const;
    // Null for an index outside the table.
    const Module* getModule(int32_t index) const;
    const Frame* getFrame(int32_t index) const;
    const FrameModule* getFrameModule(int32_t index) const;
    const int32_t* getFrameRect(int32_t frame) const;
    const int32_t* getRect(int32_t index) const;
    const AnimFrame* getAnimFrameRecord(int32_t anim, int32_t number) const;

    int32_t findAnim(const char* name) const;
    int32_t getAnimFrameCount(int32_t anim) const;
    // The frame index of that animation frame (-1 when there is none).
    int32_t getAnimFrame(int32_t anim, int32_t number) const;
    int32_t getAnimDuration(int32_t anim) const;
    int32_t getAnimFrameAtTime(int32_t anim, int32_t ticks) const;

    void drawAnimFrame(int32_t anim, int32_t number, int32_t x, int32_t y, uint32_t flags);
    void drawFrame(int32_t frame, int32_t x, int32_t y, uint32_t flags);
    void drawFrameModule(int32_t frame, int32_t entry, int32_t x, int32_t y, uint32_t flags);
    void drawModule(int32_t module, int32_t x, int32_t y, uint32_t flags);

    // The measure switch: while on, draws only widen the measured box (min x, max x, min y,
    // max y); turning it on resets the box.
    void setMeasure(bool on);
    const int32_t* getMeasuredBox() const { return measured_; }
    // Every drawn module moves 120 right while on (on after loading).
    void setRightShift(bool on) { rightShift_ = on; }
    bool getRightShift() const { return rightShift_; }
    // The clip: the draw offset, and the size each module is cut to (-1: its own size).
    void setClip(int32_t x, int32_t y, int32_t width, int32_t height) {
        offsetX_ = x;
        offsetY_ = y;
        overrideWidth_ = width;
        overrideHeight_ = height;
    }
    void clearClip() { setClip(0, 0, -1, -1); }

    // The process-wide colour set: four corner colours (top-left, bottom-left, bottom-right,
    // top-right), or null for opaque white. HUD elements point it at theirs around a draw.
    static void SetCurrentColours(const quarra::color* colours);
    static const quarra::color* GetCurrentColours();
    // The process-wide 2D transform of the immediate draws (the identity at start-up): a scale
    // for an external display, a sub-pixel shift, or a turn about a point for the one draw that
    // needs it (set back to the identity after).
    static void SetTransform2D(const quarra::matrix4& transform);
    static const quarra::matrix4& GetTransform2D();
    // The draw target of every sheet (null: the video driver).
    static void SetDrawTarget(SpriteDrawTarget* target);
    // Whether the quads go to the sprite batch (the "gUseDraw2dOptim" tweak; off by default).
    static void SetBatching(bool on);
    static bool IsBatching();

private:
    void load(const std::string& name, const FlipsheetSource& source);
    // Checks and copies the file's tables; false (with the reason) when the file is bad.
    bool parse(const std::vector<uint8_t>& data, std::string& reason);
    bool checkNesting(std::string& reason) const;
    void scaleBy(float s);
    void adaptToScreen(const std::string& name, int32_t width, int32_t height, float s);
    void clear();
    void drawFrameAt(int32_t frame, int32_t x, int32_t y, uint32_t flags, int32_t depth);
    void drawFrameModuleAt(int32_t frame, int32_t entry, int32_t x, int32_t y, uint32_t flags, int32_t depth);

    std::vector<Image> images_;
    std::vector<Module> modules_;
    std::vector<int32_t> rects_;
    std::vector<Frame> frames_;
    std::vector<FrameModule> frameModules_;
    std::vector<Anim> anims_;
    // Each animation name's first index, for lookups by name.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>> animIndex_;
    std::vector<AnimFrame> animFrames_;
    float scale_ = 1.0f;
    quarra::RefPtr<quarra::ITexture> texture_;
    std::function<void(quarra::RefPtr<quarra::ITexture>&)> dropTexture_;
    int32_t measured_[4] = {0, 0, 0, 0};
    bool measure_ = false;
    bool rightShift_ = true;
    int32_t offsetX_ = 0;
    int32_t offsetY_ = 0;
    int32_t overrideWidth_ = -1;
    int32_t overrideHeight_ = -1;
    float displayScale_ = 0.0f;
    bool loaded_ = false;
    std::string loadedFile_;
    std::string textureName_;
    std::string name_;
    // The frame modules' places before the screen adaptation, and the size adapted to.
    std::vector<std::pair<int16_t, int16_t>> unadapted_;
    int32_t screenWidth_ = 0;
    int32_t screenHeight_ = 0;
};
