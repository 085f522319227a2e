#pragma once
// ExportAssets and ImportAssets: names under which a movie publishes its characters, and the
// characters it takes from other movie files by those names.
namespace swfplayer {

class BitmapCharacter;
class MovieDefinitionSub;
class SwfStream;
class SwfString;

enum AssetTagCode : int {
    TAG_EXPORT_ASSETS = 56,
    TAG_IMPORT_ASSETS = 57,
};

void exportAssetsLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);
void importAssetsLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);

// Shows the host's image of that name in the exported bitmap, when the host has one; the
// bitmap keeps its own pixels otherwise.
void replaceExportedBitmap(const SwfString& name, BitmapCharacter* bitmap);

} // namespace swfplayer
