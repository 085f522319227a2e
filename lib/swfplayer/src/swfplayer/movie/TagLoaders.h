#pragma once
// The process-wide table from tag code to loader, and the loaders of the tags that only set
// properties of the definition or are skipped. Every part of the player that reads tags adds
// its rows to registerTagLoaders.
#include <cstdint>

namespace swfplayer {

class MovieDefinitionSub;
class SwfStream;

// Reads a tag's body (it need not read all of it: the loop skips to the tag's end).
using TagLoader = void (*)(SwfStream* stream, int tagCode, MovieDefinitionSub* definition);

// Whether the tag being read holds more bytes: counts from the file bound loops by it.
bool tagHasMore(SwfStream* in);

// Fills the table once (a no-op while it holds entries).
void registerTagLoaders();
// Adds (or replaces) one row.
void registerTagLoader(int tagCode, TagLoader loader);
bool findTagLoader(int tagCode, TagLoader* loader);
// Rows in the table.
int32_t tagLoaderCount();

enum TagCode : int {
    TAG_END = 0,
    TAG_SHOW_FRAME = 1,
    TAG_PLACE_OBJECT = 4,
    TAG_REMOVE_OBJECT = 5,
    TAG_SET_BACKGROUND_COLOR = 9,
    TAG_DO_ACTION = 12,
    TAG_SOUND_STREAM_HEAD = 18,
    TAG_SOUND_STREAM_BLOCK = 19,
    TAG_PROTECT = 24,
    TAG_PLACE_OBJECT2 = 26,
    TAG_REMOVE_OBJECT2 = 28,
    TAG_DEFINE_SPRITE = 39,
    TAG_FRAME_LABEL = 43,
    TAG_SOUND_STREAM_HEAD2 = 45,
    TAG_ENABLE_DEBUGGER = 58,
    TAG_DO_INIT_ACTION = 59,
    TAG_DEBUG_ID = 63,
    TAG_ENABLE_DEBUGGER2 = 64,
    TAG_SET_TAB_INDEX = 66,
    TAG_FILE_ATTRIBUTES = 69,
    TAG_PLACE_OBJECT3 = 70,
    TAG_SYMBOL_CLASS = 76,
    TAG_METADATA = 77,
    TAG_DO_ABC = 82,
    TAG_DEFINE_SCENE_AND_FRAME_LABEL_DATA = 86,
    TAG_DEFINE_FONT_NAME = 88,
};

} // namespace swfplayer
