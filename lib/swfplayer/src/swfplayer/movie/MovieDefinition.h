/*
 * Defines the interface between tag loaders, which write into a definition through the add and set
 * methods, and the playback side, which reads frames, labels and characters back by index, name or
 * id. The base class itself keeps only the state that tag reading shares: the frame being filled,
 * the frame count, the abort flag, the sound stream's data and the latest placement per depth.
 * Storage of everything else is left to the derived classes, which may also refuse a kind of
 * content, as sprite timelines do with fonts and bitmaps.
 */
#pragma once
// The abstract movie definition every tag loader fills: a movie file's (MovieDefImpl) or a
// DefineSprite timeline's.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/movie/CharacterDefinition.h"

#include <cstdint>

namespace swfplayer {

class AbcDefinition;
class BitmapCharacter;
class BitmapInfo;
class ExecuteTag;
class FontDefinition;
class RootMovie;
class SoundSample;
struct SwfCxform;

// Told every distinct source of the movie's imports.
class ImportVisitor {
public:
    virtual ~ImportVisitor() = default;
    virtual void visit(const SwfString& sourceUrl) = 0;
};

// Anything that can be deleted through a virtual destructor (a loader's attachment).
class LoadingAttachment {
public:
    // The virtual destructor is the whole contract: a definition can delete the attachment without
    // knowing its real type.
    virtual ~LoadingAttachment() = default;
};

using ExecuteTagList = SwfArray<ExecuteTag*>;

class MovieDefinitionSub : public CharacterDefinition {
public:
    explicit MovieDefinitionSub(SwfPlayer* player);
    ~MovieDefinitionSub() override;

    // Each level tests its own id and then asks its base, so a MovieDefImpl answers to
    // DEF_MOVIE_IMPL, to DEF_MOVIE and to whatever CharacterDefinition accepts.
    bool isA(int32_t classId) const override { return classId == DEF_MOVIE || CharacterDefinition::isA(classId); }

    virtual int getVersion() const = 0;
    virtual float getWidthPixels() const = 0;
    virtual float getHeightPixels() const = 0;
    virtual int getFrameCount() const { return frameCount_; }
    virtual float getFrameRate() const = 0;
    virtual RootMovie* createInstance() = 0;
    virtual void visitImportedMovies(ImportVisitor* visitor) = 0;
    virtual int getBitmapInfoCount() const = 0;
    virtual BitmapInfo* getBitmapInfo(int index) const = 0;
    // Frames count from zero. The result is a reference, so implementations need a real empty list
    // to return for a frame they do not have.
    virtual const ExecuteTagList& getPlaylist(int frame) const = 0;
    virtual const ExecuteTagList& getInitActions(int frame) const = 0;
    virtual SwfRefCounted* getExportedResource(const SwfString& name) const = 0;
    virtual CharacterDefinition* getCharacterDef(int id) const = 0;
    virtual bool getLabeledFrame(const SwfString& name, int* frame) const = 0;
    virtual void addSymbolClass(int id, const SwfString& className) = 0;
    virtual void addSceneName(uint32_t frameOffset, const SwfString& name) = 0;
    virtual void addFrameLabelData(uint32_t frame, const SwfString& label) = 0;
    virtual void setAbc(const SwfString& name, AbcDefinition* abc) = 0;
    virtual void addCharacter(int id, CharacterDefinition* definition) = 0;
    virtual void addFont(int id, FontDefinition* font) = 0;
    virtual FontDefinition* getFont(int id) const = 0;
    // Ownership passes with the call, whatever the outcome: an implementation that cannot keep the
    // tag deletes it, and the loader must not touch it afterwards. The same holds for
    // addInitAction.
    virtual void addExecuteTag(ExecuteTag* tag) = 0;
    virtual void addInitAction(int spriteId, ExecuteTag* tag) = 0;
    virtual bool hasInitActions() const = 0;
    virtual void addFrameName(const SwfString& name) = 0;
    virtual void setLoadingAttachment(LoadingAttachment* attachment) = 0;
    virtual LoadingAttachment* getLoadingAttachment() const = 0;
    virtual BitmapCharacter* getBitmapCharacter(int id) const = 0;
    virtual void addBitmapCharacter(int id, BitmapCharacter* bitmap) = 0;
    virtual SoundSample* getSoundSample(int id) const = 0;
    virtual void addSoundSample(int id, SoundSample* sample) = 0;
    virtual void exportResource(const SwfString& name, SwfRefCounted* resource) = 0;
    virtual void addImport(const SwfString& sourceUrl, int id, const SwfString& symbolName) = 0;
    virtual void addBitmapInfo(BitmapInfo* info) = 0;
    virtual int skipsBitmapData() const = 0;
    virtual int skipsFontGlyphs() const = 0;
    virtual bool isLoadingInBackground() const { return false; }

    // While tags are read this is the zero-based frame they belong to: after two ShowFrame tags it
    // is 2, the third frame.
    int32_t getLoadingFrame() const { return loadingFrame_; }
    int32_t getSoundStreamHandle() const { return soundStreamHandle_; }
    int32_t getSoundStreamFormat() const { return soundStreamFormat_; }
    int32_t getSoundStreamStartFrame() const { return soundStreamStartFrame_; }
    void setSoundStreamStartFrame(int32_t frame) { soundStreamStartFrame_ = frame; }
    bool isLoadingAborted() const { return abortLoading_ != 0; }
    // The parts of the latest place tag read at a depth (null when none has set them), and
    // recording those a new place tag sets (null: not set by it).
    const SwfMatrix* lastMatrixAt(int32_t depth) const {
        // Starts as null, so a depth with no entry yields null.
        const SwfMatrix* matrix = nullptr;
        lastMatrixByDepth_.get(depth, &matrix);
        return matrix;
    }
    const SwfCxform* lastCxformAt(int32_t depth) const {
        const SwfCxform* cxform = nullptr;
        lastCxformByDepth_.get(depth, &cxform);
        return cxform;
    }
    // Null parts leave the earlier entry in place. If depth 5 was set with matrix A and transform
    // B, a call with matrix C and a null transform leaves C and B. Only the pointers are stored,
    // so the objects must stay alive as long as they can be looked up.
    void setLastPlacementAt(int32_t depth, const SwfMatrix* matrix, const SwfCxform* cxform) {
        if (matrix) lastMatrixByDepth_.set(depth, matrix);
        if (cxform) lastCxformByDepth_.set(depth, cxform);
    }
    // Only raises a flag; the tag loops test it before opening the next tag.
    void abortLoading() { abortLoading_ = 1; }

protected:
    int32_t soundStreamHandle_ = -1;
    int32_t soundStreamFormat_ = 0;
    // Frame 0 is a valid start, so -1 marks that none is recorded.
    int32_t soundStreamStartFrame_ = -1;
    // The most recent place tag's colour transform and matrix per depth, while tags are read.
    SwfHash<int32_t, const SwfCxform*> lastCxformByDepth_;
    // Neither table owns what it points to; clearing them frees no matrix or transform.
    SwfHash<int32_t, const SwfMatrix*> lastMatrixByDepth_;
    // Stays 0 when a movie's header is refused, which createInstance takes as nothing to play.
    int32_t frameCount_ = 0;
    int32_t loadingFrame_ = 0;
    uint8_t abortLoading_ = 0;
};

} // namespace swfplayer
