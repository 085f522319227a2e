#pragma once
// The timeline of one DefineSprite: its frames' control tags and its frame labels. The same
// tag loaders as a movie's fill it, but it keeps no dictionary of its own: lookups go to the
// movie that contains it, and tags that would add to a dictionary are refused. Clips made by
// script play an owner-less definition of one empty frame.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/movie/MovieDefinition.h"

namespace swfplayer {

class SpriteDefinition : public MovieDefinitionSub {
public:
    // Without an owner the definition has one frame whose only tag does nothing.
    SpriteDefinition(SwfPlayer* player, MovieDefinitionSub* owner);
    ~SpriteDefinition() override;

    // Reads the DefineSprite body after the id, up to the tag's end.
    void read(SwfStream* stream);
    MovieDefinitionSub* getOwner() const { return owner_; }

    bool isA(int32_t classId) const override { return classId == DEF_SPRITE || MovieDefinitionSub::isA(classId); }
    DisplayCharacter* createCharacterInstance(DisplayCharacter* parent, int32_t id) override;
    // The class registerClass gave the clip symbol, while it lives.
    ASObject* getBoundClass(ASObject*) override { return boundClass_.get(); }

    int getVersion() const override { return owner_ ? owner_->getVersion() : 0; }
    float getWidthPixels() const override { return 1.0f; }
    float getHeightPixels() const override { return 1.0f; }
    float getFrameRate() const override { return owner_ ? owner_->getFrameRate() : 0.0f; }
    RootMovie* createInstance() override { return nullptr; }
    void visitImportedMovies(ImportVisitor*) override {}
    int getBitmapInfoCount() const override { return 0; }
    BitmapInfo* getBitmapInfo(int) const override { return nullptr; }
    const ExecuteTagList& getPlaylist(int frame) const override;
    const ExecuteTagList& getInitActions(int) const override;
    SwfRefCounted* getExportedResource(const SwfString& name) const override {
        return owner_ ? owner_->getExportedResource(name) : nullptr;
    }
    CharacterDefinition* getCharacterDef(int id) const override { return owner_ ? owner_->getCharacterDef(id) : nullptr; }
    bool getLabeledFrame(const SwfString& name, int* frame) const override;
    void addSymbolClass(int, const SwfString&) override {}
    void addSceneName(uint32_t, const SwfString&) override {}
    void addFrameLabelData(uint32_t, const SwfString&) override {}
    void setAbc(const SwfString&, AbcDefinition*) override {}
    void addCharacter(int id, CharacterDefinition* definition) override;
    void addFont(int id, FontDefinition* font) override;
    FontDefinition* getFont(int id) const override { return owner_ ? owner_->getFont(id) : nullptr; }
    void addExecuteTag(ExecuteTag* tag) override;
    void addInitAction(int spriteId, ExecuteTag* tag) override;
    bool hasInitActions() const override { return false; }
    void addFrameName(const SwfString& name) override;
    void setLoadingAttachment(LoadingAttachment*) override {}
    LoadingAttachment* getLoadingAttachment() const override { return nullptr; }
    BitmapCharacter* getBitmapCharacter(int id) const override {
        return owner_ ? owner_->getBitmapCharacter(id) : nullptr;
    }
    void addBitmapCharacter(int id, BitmapCharacter* bitmap) override;
    SoundSample* getSoundSample(int id) const override { return owner_ ? owner_->getSoundSample(id) : nullptr; }
    void addSoundSample(int id, SoundSample* sample) override;
    void exportResource(const SwfString& name, SwfRefCounted* resource) override;
    void addImport(const SwfString&, int, const SwfString&) override {}
    void addBitmapInfo(BitmapInfo*) override {}
    int skipsBitmapData() const override { return 0; }
    int skipsFontGlyphs() const override { return 0; }

private:
    MovieDefinitionSub* owner_;
    SwfArray<ExecuteTagList> playlists_;
    SwfHash<const SwfString*, int32_t, SwfStringNoCaseTraits>* frameLabels_ = nullptr;
};

// The DefineSprite loader (code 39): the sprite goes into the dictionary of the definition
// being read.
void defineSpriteLoader(SwfStream* stream, int tagCode, MovieDefinitionSub* definition);

} // namespace swfplayer
