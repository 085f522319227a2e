#pragma once
// Loading another movie file or an image into a character, as scripts ask for it (loadMovie,
// unloadMovie and the get-URL action with a target): how the target is found, how a relative
// URL becomes a path and what takes the target's place for each kind of file.
#include "swfplayer/base/SwfString.h"

#include <cstdint>

namespace swfplayer {

class ASEnvironment;
class ASObject;
class ASValue;
class DisplayCharacter;

enum UrlKind : int32_t {
    URL_IMAGE = 0,
    URL_MOVIE = 1,
    URL_JPEG = 2,
};

// ".swf" after at least one character (any case) is a movie, ".jpg" likewise a JPEG image,
// anything else an image of the engine's loaders.
int32_t classifyUrl(const char* url);
// A URL starting with '/' or with a drive letter and ':' stands as it is; any other is taken
// relative to the base directory, which ends with its separator.
SwfString makeFullPath(const SwfString& base, const char* url);
// The character the value names from the environment's current target (a character value, or
// a path), or null when the environment has no target.
ASObject* resolveTargetFromEnvironment(ASEnvironment* environment, const ASValue& targetValue);
// Loads the URL into the target: an empty URL unloads it, a movie puts a clip of it (or, for
// a top clip, a new root movie) in its place, an image a bitmap character. Answers the
// character now standing in the target's place, or null (the target then stays as it was).
DisplayCharacter* loadMovie(ASEnvironment* environment, const char* url, const ASValue& targetValue);

} // namespace swfplayer
