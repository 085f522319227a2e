/*
 * Reads a whole movie file into memory, then answers lookups on it. The read method checks the
 * eight-byte header, picks an inflating or a buffered reader for the body, takes frame size, rate
 * and count from the stream, and lets runTagLoop pass tags to their loaders. Those loaders call
 * back into the add methods, which file control tags under loadingFrame_, the number of ShowFrame
 * tags met so far. The reader, stream and source file go away in finishReading, while dictionaries
 * and frame lists stay until destruction. A root movie can then be built over the definition with
 * createInstance.
 */
#include "swfplayer/movie/MovieDefImpl.h"

#include "swfplayer/base/SwfFile.h"
#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfStringTable.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/BitmapCharacter.h"
#include "swfplayer/movie/ExecuteTag.h"
#include "swfplayer/movie/SoundSample.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/AbcDefinition.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/Globals.h"
#include "swfplayer/text/FontDefinition.h"

#include <cmath>
#include <cstring>

namespace swfplayer {

namespace {

// The characters are packed lowest byte first, the same way read assembles header[0] to header[2],
// so 'F', 'W', 'S' becomes 0x535746.
constexpr uint32_t kSignatureFws = 'F' | 'W' << 8 | 'S' << 16;
constexpr uint32_t kSignatureCws = 'C' | 'W' << 8 | 'S' << 16;

// The getters return a reference, so an out-of-range frame needs a list that outlives the call;
// one static empty list serves them all.
const ExecuteTagList& emptyList() {
    static const ExecuteTagList empty;
    return empty;
}

// The lists hold bare pointers, so clearing one without this loop would leak its tags.
void deleteTags(ExecuteTagList& list) {
    for (ExecuteTag* tag : list) delete tag;
    list.clear();
}

// Takes a 64-bit value so that the caller's sum cannot wrap first: a start of 100 plus a length of
// 0xFFFFFFFF ends at INT32_MAX instead of wrapping to a small number.
int32_t clampToInt32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

} // namespace

MovieDefImpl::MovieDefImpl(SwfPlayer* player, int32_t skipBitmapData, int32_t skipFontGlyphs)
    : MovieDefinitionSub(player), skipBitmapData_(skipBitmapData), skipFontGlyphs_(skipFontGlyphs) {}

MovieDefImpl::~MovieDefImpl() {
    abortLoading_ = 1;
    // Control tags are owned through raw pointers, so they must be deleted before the lists
    // holding them are dropped further down.
    for (ExecuteTagList& list : playlists_) deleteTags(list);
    for (ExecuteTagList& list : initActionLists_) deleteTags(list);
    symbolClasses_.clear();
    abc_.reset();
    bitmapInfos_.clear();
    imports_.clear();
    exports_.clear();
    frameLabels_.clear();
    playlists_.clear();
    initActionLists_.clear();
    soundSamples_.clear();
    bitmapCharacters_.clear();
    fonts_.clear();
    characters_.clear();
    // A definition destroyed while reading (a loader releasing the last reference) still owns
    // its files.
    finishReading();
}

// Lists and count only grow here, never shrink. The upper bound keeps index + 1 from overflowing
// int32_t.
void MovieDefImpl::ensureFrame(int32_t index) {
    if (index < 0 || index >= INT32_MAX - 1) return;
    if (playlists_.size() <= index) playlists_.resize(index + 1);
    if (initActionLists_.size() <= index) initActionLists_.resize(index + 1);
    if (frameCount_ <= index) frameCount_ = index + 1;
}

void MovieDefImpl::read(SwfFile* file) {
    sourceFile_ = file;
    if (!file) {
        swf_log("MovieDefImpl::read() -- file does not start with a SWF header!\n");
        playlists_.resize(1);
        initActionLists_.resize(1);
        return;
    }
    int32_t start = file->position();
    // Zeroed first, so that bytes the read does not fill are zero and not stack garbage when the
    // signature is tested.
    uint8_t header[8] = {};
    file->readBytes(header, 8);
    uint32_t signature = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16;
    uint32_t fileLength = uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 | uint32_t(header[7]) << 24;
    // The length counts from the signature, so a movie that begins at position 20 with length 1000
    // ends at 1020.
    fileEnd_ = clampToInt32(int64_t(start) + fileLength);
    version_ = header[3];

    if (signature != kSignatureFws && signature != kSignatureCws) {
        swf_log("MovieDefImpl::read() -- file does not start with a SWF header!\n");
        finishReading();
        // No frame to play, but one empty frame list, so that an instance never reads a list
        // that is not there.
        playlists_.resize(1);
        initActionLists_.resize(1);
        return;
    }
    const bool compressed = signature == kSignatureCws;
    if (compressed) {
        bodyReader_ = make_inflating_reader(file);
        // The length field describes the uncompressed movie with its eight header bytes, while
        // positions in the inflated body start after them: 1000 gives an end of 992. A length
        // below 8 gives a negative end, and the tag loop then does not run.
        fileEnd_ = clampToInt32(int64_t(fileLength) - 8);
    } else {
        bodyReader_ = make_buffered_reader(file);
    }
    stream_ = bodyReader_ ? new SwfStream(bodyReader_, compressed) : nullptr;
    if (!stream_) {
        // On this path frameCount_ has not been read and is still 0, which is what makes
        // createInstance return null later.
        finishReading();
        playlists_.resize(1);
        initActionLists_.resize(1);
        return;
    }

    frameRect_.read(stream_);
    // The rate is 8.8 fixed point: a raw value of 7680 is 30 frames per second.
    frameRate_ = float(stream_->readU16()) / 256.0f;
    frameCount_ = stream_->readU16();
    if (frameCount_ == 0) frameCount_ = 1;
    playlists_.resize(frameCount_);
    initActionLists_.resize(frameCount_);

    runTagLoop();
    // Must be asked before finishReading, which deletes the reader.
    if (swf_inflating_reader_failed(bodyReader_))
        swf_log("MovieDefImpl::read() -- the compressed body is corrupt or cut short after %d bytes\n", loadedBytes_);
    finishReading();
}

// Runs until the body's end or an abort request. The abort flag is tested between tags, so a
// loader that has started always finishes its tag first.
void MovieDefImpl::runTagLoop() {
    while (stream_->getPosition() < fileEnd_ && !abortLoading_) {
        int32_t tagStart = stream_->getPosition();
        int code = stream_->openTag();
        if (stream_->getTagEndPosition() > fileEnd_) {
            swf_log("MovieDefImpl::read() -- tag %d at %d runs past the end of the movie (%d)\n", code, tagStart, fileEnd_);
        }
        if (code == TAG_SHOW_FRAME) {
            // With a header count of 2, the third ShowFrame makes this 3 and ensureFrame(2) adds
            // the third list. The last expected ShowFrame adds nothing, so no empty frame trails
            // the movie.
            ++loadingFrame_;
            // More frames than the header counts: the lists grow with them.
            if (loadingFrame_ > frameCount_) ensureFrame(loadingFrame_ - 1);
            stream_->closeTag();
        } else {
            TagLoader loader = nullptr;
            if (findTagLoader(code, &loader)) {
                loader(stream_, code, this);
            } else {
                swf_trace("*** no tag loader for type %d\n", code);
            }
            stream_->closeTag();
        }
        // An End tag exactly at fileEnd_ needs no break, since the loop condition stops there by
        // itself. An earlier one leaves loadedBytes_ at the end of the tag before it.
        if (code == TAG_END && stream_->getPosition() != fileEnd_) {
            swf_trace("warning: hit stream-end tag, but not at the end of the file yet; stopping for safety\n");
            break;
        }
        loadedBytes_ = stream_->getPosition();
    }
}

// Runs at the end of read and again from the destructor. Setting each pointer to null makes the
// second run harmless, because deleting null does nothing.
void MovieDefImpl::finishReading() {
    delete loadingAttachment_;
    loadingAttachment_ = nullptr;
    delete bodyReader_;   // closing a reader leaves its source open
    bodyReader_ = nullptr;
    delete stream_;
    stream_ = nullptr;
    delete sourceFile_;
    sourceFile_ = nullptr;
}

float MovieDefImpl::getWidthPixels() const {
    // Coordinates are in twips, 20 to a pixel, and a partial pixel rounds up: a width of 11001
    // gives 551.
    return std::ceil((frameRect_.xmax - frameRect_.xmin) / 20.0f);
}

float MovieDefImpl::getHeightPixels() const {
    return std::ceil((frameRect_.ymax - frameRect_.ymin) / 20.0f);
}

RootMovie* MovieDefImpl::createInstance() {
    SwfPlayer* player = getPlayer();
    // A file whose header was refused has no frames to play.
    if (!player || frameCount_ <= 0) return nullptr;
    // Handed to the caller uncounted, as every new player object is: nothing below takes a
    // counted reference to the root (its clips link to it weakly).
    RootMovie* root = new RootMovie(player, this);
    if (!root) return nullptr;
    // The smart pointer holds the clip while it is set up. If no clip can be made, the root is
    // still returned, without a root clip.
    SwfPtr<DisplayCharacter> clip(player->createSpriteInstance(this, root, nullptr, -1));
    if (clip) {
        ASValue version;
        version.setSharedString(nullptr, player->internString(getPlayerVersionText()));
        // Set before frame 0 runs below, so that the frame's tags already find the variable.
        clip->setMember(SwfString("$version"), version);
        root->setRootClip(clip.get());
        clip->executeFrameTags(0, false);
    }
    return root;
}

ASObject* MovieDefImpl::getBoundClass(ASObject*) {
    // Binding SymbolClass names needs the block's classes, which are not read yet.
    return nullptr;
}

void MovieDefImpl::visitImportedMovies(ImportVisitor* visitor) {
    if (!visitor) return;
    // Several symbols are often imported from one file, so each source is remembered and visited
    // once; the no-case traits make URLs that differ only in letter case count as one.
    SwfHash<SwfString, uint8_t, SwfStringNoCaseTraits> seen;
    for (const ImportRecord& record : imports_) {
        if (seen.contains(record.sourceUrl)) continue;
        seen.add(record.sourceUrl, 1);
        visitor->visit(record.sourceUrl);
    }
}

BitmapInfo* MovieDefImpl::getBitmapInfo(int index) const {
    return bitmapInfos_.inRange(index) ? bitmapInfos_[index].get() : nullptr;
}

const ExecuteTagList& MovieDefImpl::getPlaylist(int frame) const {
    return playlists_.inRange(frame) ? playlists_[frame] : emptyList();
}

const ExecuteTagList& MovieDefImpl::getInitActions(int frame) const {
    return initActionLists_.inRange(frame) ? initActionLists_[frame] : emptyList();
}

// The pointer is borrowed: the table keeps its own reference, and a caller that stores the result
// needs one too.
SwfRefCounted* MovieDefImpl::getExportedResource(const SwfString& name) const {
    const SwfPtr<SwfRefCounted>* found = exports_.find(name);
    return found ? found->get() : nullptr;
}

CharacterDefinition* MovieDefImpl::getCharacterDef(int id) const {
    const SwfPtr<CharacterDefinition>* found = characters_.find(int32_t(id));
    return found ? found->get() : nullptr;
}

// On a miss the caller's frame value is left untouched. A null frame pointer is allowed for a pure
// existence test.
bool MovieDefImpl::getLabeledFrame(const SwfString& name, int* frame) const {
    const int32_t* found = frameLabels_.find(name);
    if (!found) return false;
    if (frame) *frame = *found;
    return true;
}

void MovieDefImpl::addSymbolClass(int id, const SwfString& className) {
    symbolClasses_.add(int32_t(id), className);
}

void MovieDefImpl::setAbc(const SwfString&, AbcDefinition* abc) {
    // One block is kept, so a later call replaces the earlier one; the name is not used.
    abc_ = abc;
}

void MovieDefImpl::addCharacter(int id, CharacterDefinition* definition) {
    characters_.add(int32_t(id), SwfPtr<CharacterDefinition>(definition));
}

void MovieDefImpl::addFont(int id, FontDefinition* font) {
    fonts_.add(int32_t(id), SwfPtr<FontDefinition>(font));
}

FontDefinition* MovieDefImpl::getFont(int id) const {
    const SwfPtr<FontDefinition>* found = fonts_.find(int32_t(id));
    return found ? found->get() : nullptr;
}

void MovieDefImpl::addExecuteTag(ExecuteTag* tag) {
    if (!tag) return;
    ensureFrame(loadingFrame_);
    // The tag belongs to this definition from the call on, so one that cannot be stored is deleted
    // here.
    if (!playlists_.inRange(loadingFrame_) || !playlists_[loadingFrame_].pushBack(tag)) delete tag;
}

void MovieDefImpl::addInitAction(int, ExecuteTag* tag) {
    if (!tag) return;
    ensureFrame(loadingFrame_);
    if (!initActionLists_.inRange(loadingFrame_) || !initActionLists_[loadingFrame_].pushBack(tag)) {
        delete tag;
        return;
    }
    // Set only once a tag has really been stored; the failure path above returns before it.
    hasInitActions_ = 1;
}

void MovieDefImpl::addFrameName(const SwfString& name) {
    SwfPlayer* player = getPlayer();
    // The label table is keyed by string pointer, so the name is interned to give it a key that
    // outlasts the caller's string.
    const SwfString* interned = player ? player->internString(name) : swf_global_string_table().intern(name);
    if (interned) frameLabels_.add(interned, loadingFrame_);
}

BitmapCharacter* MovieDefImpl::getBitmapCharacter(int id) const {
    const SwfPtr<BitmapCharacter>* found = bitmapCharacters_.find(int32_t(id));
    return found ? found->get() : nullptr;
}

void MovieDefImpl::addBitmapCharacter(int id, BitmapCharacter* bitmap) {
    if (!bitmap) return;
    bitmapCharacters_.add(int32_t(id), SwfPtr<BitmapCharacter>(bitmap));
    // A bitmap is reachable in two ways: by character id through the dictionary, and by position
    // through the info list filled here.
    addBitmapInfo(bitmap->getBitmapInfo());
}

SoundSample* MovieDefImpl::getSoundSample(int id) const {
    const SwfPtr<SoundSample>* found = soundSamples_.find(int32_t(id));
    return found ? found->get() : nullptr;
}

void MovieDefImpl::addSoundSample(int id, SoundSample* sample) {
    soundSamples_.add(int32_t(id), SwfPtr<SoundSample>(sample));
}

void MovieDefImpl::exportResource(const SwfString& name, SwfRefCounted* resource) {
    exports_.set(name, SwfPtr<SwfRefCounted>(resource));
}

void MovieDefImpl::addImport(const SwfString& sourceUrl, int id, const SwfString& symbolName) {
    ImportRecord record;
    record.sourceUrl = sourceUrl;
    record.characterId = id;
    record.symbolName = symbolName;
    imports_.pushBack(record);
}

void MovieDefImpl::addBitmapInfo(BitmapInfo* info) {
    // The position in this array is the index getBitmapInfo takes, so entries must keep their
    // order of arrival.
    bitmapInfos_.pushBack(SwfPtr<BitmapInfo>(info));
}

} // namespace swfplayer
