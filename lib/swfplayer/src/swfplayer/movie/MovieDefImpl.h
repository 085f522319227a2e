#pragma once
// A movie file loaded once into a definition: its header, dictionaries of characters, fonts,
// bitmaps and sounds, the control tags of every frame, frame labels, exports and imports, and
// the ActionScript 3 block with its class bindings. Instances refer back to it.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/movie/MovieDefinition.h"

namespace swfplayer {

class SwfFile;
class SwfStream;

struct ImportRecord {
    SwfString sourceUrl;
    int32_t characterId = 0;
    SwfString symbolName;
};

class MovieDefImpl : public MovieDefinitionSub {
public:
    MovieDefImpl(SwfPlayer* player, int32_t skipBitmapData, int32_t skipFontGlyphs);
    ~MovieDefImpl() override;

    bool isA(int32_t classId) const override { return classId == DEF_MOVIE_IMPL || MovieDefinitionSub::isA(classId); }

    // Reads the header and every tag of the file, which the definition takes over (and
    // closes and deletes when reading ends).
    void read(SwfFile* file);

    int32_t getFileEnd() const { return fileEnd_; }
    int32_t getLoadedBytes() const { return loadedBytes_; }
    void setFrameRate(float rate) { frameRate_ = rate; }
    const SwfRect& getFrameRect() const { return frameRect_; }
    AbcDefinition* getAbc() const { return abc_.get(); }
    // The class name SymbolClass bound to an id, or null.
    const SwfString* getSymbolClass(int id) const { return symbolClasses_.find(id); }
    const SwfArray<ImportRecord>& getImports() const { return imports_; }

    ASObject* getBoundClass(ASObject* character) override;

    int getVersion() const override { return version_; }
    float getWidthPixels() const override;
    float getHeightPixels() const override;
    float getFrameRate() const override { return frameRate_; }
    // The root movie with its top movie clip: made once the display layer is part of the
    // player; null until then.
    RootMovie* createInstance() override;
    void visitImportedMovies(ImportVisitor* visitor) override;
    int getBitmapInfoCount() const override { return bitmapInfos_.size(); }
    BitmapInfo* getBitmapInfo(int index) const override;
    const ExecuteTagList& getPlaylist(int frame) const override;
    const ExecuteTagList& getInitActions(int frame) const override;
    SwfRefCounted* getExportedResource(const SwfString& name) const override;
    CharacterDefinition* getCharacterDef(int id) const override;
    bool getLabeledFrame(const SwfString& name, int* frame) const override;
    void addSymbolClass(int id, const SwfString& className) override;
    void addSceneName(uint32_t, const SwfString&) override {}
    void addFrameLabelData(uint32_t, const SwfString&) override {}
    void setAbc(const SwfString& name, AbcDefinition* abc) override;
    void addCharacter(int id, CharacterDefinition* definition) override;
    void addFont(int id, FontDefinition* font) override;
    FontDefinition* getFont(int id) const override;
    void addExecuteTag(ExecuteTag* tag) override;
    void addInitAction(int spriteId, ExecuteTag* tag) override;
    bool hasInitActions() const override { return hasInitActions_ != 0; }
    void addFrameName(const SwfString& name) override;
    void setLoadingAttachment(LoadingAttachment* attachment) override { loadingAttachment_ = attachment; }
    LoadingAttachment* getLoadingAttachment() const override { return loadingAttachment_; }
    BitmapCharacter* getBitmapCharacter(int id) const override;
    void addBitmapCharacter(int id, BitmapCharacter* bitmap) override;
    SoundSample* getSoundSample(int id) const override;
    void addSoundSample(int id, SoundSample* sample) override;
    void exportResource(const SwfString& name, SwfRefCounted* resource) override;
    void addImport(const SwfString& sourceUrl, int id, const SwfString& symbolName) override;
    void addBitmapInfo(BitmapInfo* info) override;
    int skipsBitmapData() const override { return skipBitmapData_; }
    int skipsFontGlyphs() const override { return skipFontGlyphs_; }

private:
    // Makes frame lists up to index exist; the frame count follows.
    void ensureFrame(int32_t index);
    void runTagLoop();
    void finishReading();

    SwfHash<int32_t, SwfPtr<CharacterDefinition>> characters_;
    SwfHash<int32_t, SwfPtr<FontDefinition>> fonts_;
    SwfHash<int32_t, SwfPtr<BitmapCharacter>> bitmapCharacters_;
    SwfHash<int32_t, SwfPtr<SoundSample>> soundSamples_;
    SwfArray<ExecuteTagList> playlists_;
    SwfArray<ExecuteTagList> initActionLists_;
    SwfHash<const SwfString*, int32_t, SwfStringNoCaseTraits> frameLabels_;
    SwfHash<SwfString, SwfPtr<SwfRefCounted>, SwfStringNoCaseTraits> exports_;
    SwfArray<ImportRecord> imports_;
    SwfArray<SwfPtr<BitmapInfo>> bitmapInfos_;
    int32_t skipBitmapData_;
    int32_t skipFontGlyphs_;
    SwfRect frameRect_;
    float frameRate_ = 30.0f;
    int32_t version_ = 0;
    int32_t loadedBytes_ = 0;
    LoadingAttachment* loadingAttachment_ = nullptr;
    SwfStream* stream_ = nullptr;
    int32_t fileEnd_ = 0;
    SwfFile* bodyReader_ = nullptr;
    SwfFile* sourceFile_ = nullptr;
    uint8_t hasInitActions_ = 0;
    SwfPtr<AbcDefinition> abc_;
    SwfHash<int32_t, SwfString> symbolClasses_;
};

} // namespace swfplayer
