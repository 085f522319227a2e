/*
 * Reads the nested timeline of a DefineSprite tag into per-frame lists of control tags. The loader
 * at the end creates the definition, lets it read the tags inside its own, and registers it with
 * the enclosing definition. During that read the sprite passes itself to the tag loaders, so their
 * control tags and labels land here, filed under loadingFrame_. Characters, fonts, bitmaps,
 * sounds, exports and init actions do not belong in a sprite and are logged and not stored.
 */
#include "swfplayer/movie/SpriteDefinition.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfMemory.h"
#include "swfplayer/base/SwfStringTable.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/ExecuteTag.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/movie/TagLoaders.h"

namespace swfplayer {

namespace {

// The one tag of an owner-less definition's frame.
class NothingTag final : public ExecuteTag {
public:
    void execute(sprite*) override {}
    void executeState(sprite*) override {}
    void executeStateReverse(sprite*, int32_t) override {}
};

const ExecuteTagList& emptyList() {
    static const ExecuteTagList list;
    return list;
}

} // namespace

SpriteDefinition::SpriteDefinition(SwfPlayer* player, MovieDefinitionSub* owner)
    : MovieDefinitionSub(player), owner_(owner) {
    // With an owner, the frames come from read. Without one, the definition is made playable at
    // once: one frame holding a tag that does nothing, and loadingFrame_ at 1 as if that frame's
    // ShowFrame had been read.
    if (owner_) return;
    frameCount_ = 1;
    loadingFrame_ = 1;
    playlists_.resize(1);
    if (!playlists_.empty())
        if (ExecuteTag* tag = new NothingTag) playlists_[0].pushBack(tag);
}

SpriteDefinition::~SpriteDefinition() {
    abortLoading_ = 1;
    for (ExecuteTagList& list : playlists_) {
        for (ExecuteTag* tag : list) delete tag;
        list.clear();
    }
    // Made with swf_make, so it is released with swf_destroy and not with delete. Its keys are
    // interned strings, which it does not own.
    swf_destroy(frameLabels_);
    frameLabels_ = nullptr;
    playlists_.clear();
}

void SpriteDefinition::read(SwfStream* in) {
    if (!in) return;
    // Taken before the loop, because once openTag has run the stream reports the end of the inner
    // tag and not of the sprite.
    const uint32_t end = uint32_t(in->getTagEndPosition());
    frameCount_ = in->readU16();
    // A count of 0 still gives one frame, so that frame 0 exists.
    if (frameCount_ == 0) frameCount_ = 1;
    playlists_.resize(frameCount_);
    while (uint32_t(in->getPosition()) < end && !abortLoading_) {
        const int type = in->openTag();
        if (type == TAG_SHOW_FRAME) {
            // Only the counter moves here; a list beyond the header's count is added when a tag
            // arrives for it.
            ++loadingFrame_;
        } else {
            TagLoader loader = nullptr;
            if (findTagLoader(type, &loader) && loader) loader(in, type, this);
            else swf_trace("*** no tag loader for type %d\n", type);
        }
        in->closeTag();
    }
}

DisplayCharacter* SpriteDefinition::createCharacterInstance(DisplayCharacter* parent, int32_t id) {
    SwfPlayer* player = getPlayer();
    // The new clip joins its parent's root movie; without a parent it gets no root.
    return player ? player->createSpriteInstance(this, parent ? parent->getRootMovie() : nullptr, parent, id) : nullptr;
}

const ExecuteTagList& SpriteDefinition::getPlaylist(int frame) const {
    return playlists_.inRange(frame) ? playlists_[frame] : emptyList();
}

// The answer is empty for every frame, because addInitAction below keeps nothing.
const ExecuteTagList& SpriteDefinition::getInitActions(int) const {
    return emptyList();
}

bool SpriteDefinition::getLabeledFrame(const SwfString& name, int* frame) const {
    const int32_t* found = frameLabels_ ? frameLabels_->find(name) : nullptr;
    if (!found) return false;
    if (frame) *frame = *found;
    return true;
}

void SpriteDefinition::addCharacter(int, CharacterDefinition* definition) {
    swf_log("addCharacter tag appears in sprite tags!\n");
    // The loader's reference was handed over: a refused definition must not leak.
    SwfPtr<CharacterDefinition> refused(definition);
}

void SpriteDefinition::addFont(int, FontDefinition*) {
    swf_log("addFont tag appears in sprite tags!\n");
}

void SpriteDefinition::addExecuteTag(ExecuteTag* tag) {
    if (!tag) return;
    // More ShowFrames than the header counted: the frames grow, as a movie's do.
    if (loadingFrame_ >= playlists_.size()) {
        playlists_.resize(loadingFrame_ + 1);
        // With a header count of 1, a tag after the first ShowFrame has loadingFrame_ 1, so the
        // lists grow to 2 and the count follows. The size test keeps the count from passing lists
        // that could not be made.
        if (frameCount_ <= loadingFrame_ && playlists_.size() > loadingFrame_) frameCount_ = loadingFrame_ + 1;
    }
    if (!playlists_.inRange(loadingFrame_) || !playlists_[loadingFrame_].pushBack(tag)) delete tag;
}

void SpriteDefinition::addInitAction(int, ExecuteTag* tag) {
    swf_log("SpriteDefinition::addInitAction called!  Ignored.\n");
    // The caller has given the tag up, so ignoring it also means deleting it.
    delete tag;
}

void SpriteDefinition::addFrameName(const SwfString& name) {
    // Without its player the name goes to the process-wide table, like every name of an
    // object without one.
    SwfPlayer* player = getPlayer();
    const SwfString* interned = player ? player->internString(name) : swf_global_string_table().intern(name);
    if (!interned) return;
    // Created at the first label, so a sprite without labels has no table; getLabeledFrame
    // therefore checks for null.
    if (!frameLabels_) frameLabels_ = swf_make<SwfHash<const SwfString*, int32_t, SwfStringNoCaseTraits>>();
    if (!frameLabels_) return;
    if (const int32_t* earlier = frameLabels_->find(interned))
        swf_log("addFrameName(%d, '%s') -- frame name already assigned to frame %d; overriding\n", loadingFrame_,
                interned->c_str(), *earlier);
    // The last use of a name wins: a label on frame 2 that appears again on frame 5 leads to 5.
    frameLabels_->set(interned, loadingFrame_);
}

void SpriteDefinition::addBitmapCharacter(int, BitmapCharacter*) {
    swf_log("add_bc appears in sprite tags!\n");
}

void SpriteDefinition::addSoundSample(int, SoundSample*) {
    swf_log("add sam appears in sprite tags!\n");
}

void SpriteDefinition::exportResource(const SwfString&, SwfRefCounted*) {
    swf_log("can't export from sprite\n");
}

// Expects the DefineSprite tag to be open on the stream, since read takes its limit from that
// tag's end. The id must be read first, as the frame count that read starts with follows it.
void defineSpriteLoader(SwfStream* in, int, MovieDefinitionSub* definition) {
    if (!in || !definition) return;
    const int id = in->readU16();
    // Held while its tags are read, then handed to the dictionary (which may refuse it).
    SwfPtr<SpriteDefinition> sprite(new SpriteDefinition(definition->getPlayer(), definition));
    if (!sprite) return;
    sprite->read(in);
    // If the enclosing definition is itself a sprite, it refuses the character, and the new sprite
    // is freed when the local reference goes out of scope.
    definition->addCharacter(id, sprite.get());
}

} // namespace swfplayer
