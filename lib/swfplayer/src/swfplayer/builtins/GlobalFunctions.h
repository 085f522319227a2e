#pragma once
// The global functions scripts call by name that are not class constructors, the Object
// constructor, and the whole-text number parsers the value conversions and the timeline share.
// A text argument is taken as it stands when it is a string value; any other value (a number
// included) reads as the empty text, so parseInt(12) is NaN.
#include "swfplayer/script/ASEnvironment.h"

#include <cstdint>

namespace swfplayer {

// True when the number reads the whole text: at least one character consumed and nothing left
// over (leading white space is skipped, trailing is not). The value read is stored either way.
bool swf_parseDouble(const char* text, double* value);
// The same test for a base-10 integer; values beyond 32 bits are clamped to its range.
bool swf_parseInt(const char* text, int32_t* value);

// trace(value): the value's text goes to the player's trace log, one line per call; trace()
// prints "undefined".
void as_global_trace(const NativeCallInfo& fn);
// ASSetPropFlags(object, names, set, clear): sets and clears the low three flag bits of the
// object's own members. Names are taken from the string members of an object (an array's
// elements are not members, so it selects nothing); set and clear both 0 hide every member.
// With three arguments the clear bits are all of them for a version-5 movie, none otherwise.
void as_global_assetpropflags(const NativeCallInfo& fn);
// getVersion(): "IPHONE".
void as_global_get_version(const NativeCallInfo& fn);
// getActiveController(): the number of the pointer that reported last to the root movie.
void as_global_get_active_controller(const NativeCallInfo& fn);
// parseInt(text): a base-10 integer filling the whole text, else NaN. A radix is logged as
// unsupported and ignored.
void as_global_parse_int(const NativeCallInfo& fn);
// parseFloat(text): a number filling the whole text, else NaN; any other argument count is NaN.
void as_global_parse_float(const NativeCallInfo& fn);
// isNaN(value): whether the value converts to NaN; any argument count but one answers true.
void as_global_is_nan(const NativeCallInfo& fn);
// Object() and new Object(): a new plain object; arguments are ignored.
void as_global_object_ctor(const NativeCallInfo& fn);

} // namespace swfplayer
