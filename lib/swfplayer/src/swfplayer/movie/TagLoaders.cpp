#include "swfplayer/movie/TagLoaders.h"

#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/movie/AssetTags.h"
#include "swfplayer/movie/BitmapTags.h"
#include "swfplayer/movie/ButtonDefinition.h"
#include "swfplayer/movie/DisplayListTags.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/movie/SpriteDefinition.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/movie/VideoStream.h"
#include "swfplayer/script/AbcDefinition.h"
#include "swfplayer/shape/MorphShapeDefinition.h"
#include "swfplayer/shape/ShapeDefinition.h"
#include "swfplayer/swf/SoundHandler.h"
#include "swfplayer/script/ActionBuffer.h"
#include "swfplayer/text/EditTextDefinition.h"
#include "swfplayer/text/FontDefinition.h"
#include "swfplayer/text/StaticTextDefinition.h"

namespace swfplayer {

namespace {

using LoaderTable = SwfHash<int32_t, TagLoader>;

LoaderTable& table() {
    static LoaderTable loaders;
    return loaders;
}

void nothingLoader(SwfStream*, int, MovieDefinitionSub*) {}

void soundStreamHeadLoader(SwfStream* in, int, MovieDefinitionSub*) {
    in->readU8();   // the playback format
    uint32_t compression = in->readUInt(4);
    in->readUInt(2);   // rate
    in->readUInt(1);   // sample size
    in->readUInt(1);   // stereo
    in->readU16();     // sample count
    if (compression == 2) in->readS16();   // MP3 latency seek
    // No sound handler is installed in this system: nothing is created, so the stream's
    // handle stays -1 and its blocks are ignored.
}

void soundStreamBlockLoader(SwfStream*, int, MovieDefinitionSub* definition) {
    if (definition->getSoundStreamHandle() < 0) return;
    if (definition->getSoundStreamStartFrame() == -1) definition->setSoundStreamStartFrame(definition->getLoadingFrame());
}

void frameLabelLoader(SwfStream* in, int, MovieDefinitionSub* definition) {
    SwfString name;
    in->readString(&name);
    definition->addFrameName(name);
}

void enableDebuggerLoader(SwfStream* in, int tagCode, MovieDefinitionSub*) {
    if (tagCode == 64) in->readU16();
    SwfString password;
    in->readString(&password);
}

void debugIdLoader(SwfStream*, int, MovieDefinitionSub*) {
    // The 16-byte identifier is not acted upon; the loop skips it.
}

void setTabIndexLoader(SwfStream* in, int, MovieDefinitionSub*) {
    in->readU16();
    in->readU16();
}

void fileAttributesLoader(SwfStream* in, int, MovieDefinitionSub*) {
    // The flags (metadata, ActionScript 3, ...) change nothing in this player.
    in->readU8();
    in->readUInt(24);
}

void symbolClassLoader(SwfStream* in, int, MovieDefinitionSub* definition) {
    int count = in->readU16();
    for (int i = 0; i < count && tagHasMore(in); ++i) {
        int id = in->readU16();
        SwfString name;
        in->readString(&name);
        definition->addSymbolClass(id, name);
    }
}

void metadataLoader(SwfStream* in, int, MovieDefinitionSub*) {
    SwfString text;
    in->readString(&text);
}

void doAbcLoader(SwfStream* in, int, MovieDefinitionSub* definition) {
    in->readU32();   // flags
    SwfString name;
    in->readString(&name);
    SwfPtr<AbcDefinition> abc(new AbcDefinition(definition->getPlayer()));
    if (!abc) return;
    abc->read(in);
    definition->setAbc(name, abc.get());
}

void sceneAndFrameLabelLoader(SwfStream* in, int, MovieDefinitionSub* definition) {
    uint32_t scenes = in->readEncodedU32();
    for (uint32_t i = 0; i < scenes && tagHasMore(in); ++i) {
        uint32_t offset = in->readEncodedU32();
        SwfString name;
        in->readString(&name);
        definition->addSceneName(offset, name);
    }
    if (!tagHasMore(in)) return;
    uint32_t labels = in->readEncodedU32();
    for (uint32_t i = 0; i < labels && tagHasMore(in); ++i) {
        uint32_t frame = in->readEncodedU32();
        SwfString label;
        in->readString(&label);
        definition->addFrameLabelData(frame, label);
    }
}

void defineFontNameLoader(SwfStream* in, int, MovieDefinitionSub* definition) {
    int id = in->readU16();
    SwfString name;
    in->readString(&name);
    SwfString copyright;
    in->readString(&copyright);
    if (FontDefinition* font = definition->getFont(id)) {
        font->name = name;
        font->italic = false;
        font->bold = false;
    }
}

} // namespace

bool tagHasMore(SwfStream* in) {
    return in->getPosition() < in->getTagEndPosition();
}

void registerTagLoader(int tagCode, TagLoader loader) {
    table().set(tagCode, loader);
}

bool findTagLoader(int tagCode, TagLoader* loader) {
    return table().get(tagCode, loader);
}

int32_t tagLoaderCount() {
    return table().size();
}

void registerTagLoaders() {
    LoaderTable& loaders = table();
    // Sized once for every row there will be, so that registering never rehashes.
    int32_t count = loaders.size();
    loaders.setCapacity(count > 96 ? count + count / 2 : 144);
    if (count > 0) return;

    registerTagLoader(TAG_END, nothingLoader);
    registerTagLoader(TAG_PLACE_OBJECT, placeObjectLoader);
    registerTagLoader(TAG_PLACE_OBJECT2, placeObjectLoader);
    registerTagLoader(TAG_PLACE_OBJECT3, placeObjectLoader);
    registerTagLoader(TAG_REMOVE_OBJECT, removeObjectLoader);
    registerTagLoader(TAG_REMOVE_OBJECT2, removeObjectLoader);
    registerTagLoader(TAG_SET_BACKGROUND_COLOR, setBackgroundColorLoader);
    registerTagLoader(TAG_DEFINE_SPRITE, defineSpriteLoader);
    registerTagLoader(TAG_DO_ACTION, do_action_loader);
    registerTagLoader(TAG_DO_INIT_ACTION, do_init_action_loader);
    registerTagLoader(TAG_SOUND_STREAM_HEAD, soundStreamHeadLoader);
    registerTagLoader(TAG_SOUND_STREAM_HEAD2, soundStreamHeadLoader);
    registerTagLoader(TAG_SOUND_STREAM_BLOCK, soundStreamBlockLoader);
    registerTagLoader(TAG_PROTECT, nothingLoader);
    registerTagLoader(TAG_FRAME_LABEL, frameLabelLoader);
    registerTagLoader(TAG_ENABLE_DEBUGGER, enableDebuggerLoader);
    registerTagLoader(TAG_ENABLE_DEBUGGER2, enableDebuggerLoader);
    registerTagLoader(TAG_DEBUG_ID, debugIdLoader);
    registerTagLoader(TAG_SET_TAB_INDEX, setTabIndexLoader);
    registerTagLoader(TAG_FILE_ATTRIBUTES, fileAttributesLoader);
    registerTagLoader(TAG_SYMBOL_CLASS, symbolClassLoader);
    registerTagLoader(TAG_METADATA, metadataLoader);
    registerTagLoader(TAG_DO_ABC, doAbcLoader);
    registerTagLoader(TAG_DEFINE_SCENE_AND_FRAME_LABEL_DATA, sceneAndFrameLabelLoader);
    registerTagLoader(TAG_DEFINE_FONT_NAME, defineFontNameLoader);
    registerTagLoader(TAG_DEFINE_BITS, defineBitsJpegLoader);
    registerTagLoader(TAG_DEFINE_BITS_JPEG2, defineBitsJpegLoader);
    registerTagLoader(TAG_DEFINE_BITS_JPEG3, defineBitsJpegLoader);
    // The tables belong to the JPEG data, which is not decoded.
    registerTagLoader(TAG_JPEG_TABLES, nothingLoader);
    registerTagLoader(TAG_DEFINE_BITS_LOSSLESS, defineBitsLosslessLoader);
    registerTagLoader(TAG_DEFINE_BITS_LOSSLESS2, defineBitsLosslessLoader);
    registerTagLoader(TAG_DEFINE_BITMAP_FILE, defineBitmapFileLoader);
    registerTagLoader(TAG_EXPORT_ASSETS, exportAssetsLoader);
    registerTagLoader(TAG_IMPORT_ASSETS, importAssetsLoader);
    for (int code : {2, 22, 32, 83}) registerTagLoader(code, defineShapeLoader);
    for (int code : {10, 48, 75}) registerTagLoader(code, defineFontLoader);
    registerTagLoader(13, defineFontInfoLoader);
    registerTagLoader(62, defineFontInfoLoader);
    registerTagLoader(73, defineFontAlignZonesLoader);
    registerTagLoader(11, defineTextLoader);
    registerTagLoader(33, defineTextLoader);
    registerTagLoader(74, csmTextSettingsLoader);
    registerTagLoader(37, defineEditTextLoader);
    registerTagLoader(14, defineSoundLoader);
    registerTagLoader(15, startSoundLoader);
    registerTagLoader(60, defineVideoStreamLoader);
    for (int code : {7, 17, 34}) registerTagLoader(code, defineButtonLoader);
    for (int code : {46, 84}) registerTagLoader(code, defineMorphShapeLoader);
    registerTagLoader(61, videoFrameLoader);
}

} // namespace swfplayer
