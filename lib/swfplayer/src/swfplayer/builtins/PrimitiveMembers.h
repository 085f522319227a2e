#pragma once
// The members scripts call on strings, numbers and booleans, and their global constructors.
// Texts are UTF-8: the string members count characters, except length, which counts bytes.
// The text a string member works on is this when it is a string, else the empty text.
#include "swfplayer/script/ASEnvironment.h"

namespace swfplayer {

// The constructors give primitive values: String(x) the text of x, Number(x) its number,
// Boolean(x) its truth; with no argument (or more than one) "", 0 and false.
void as_global_string_ctor(const NativeCallInfo& fn);
void as_global_number_ctor(const NativeCallInfo& fn);
void as_global_boolean_ctor(const NativeCallInfo& fn);

// String members, in the order of their standard member table.
void string_to_string(const NativeCallInfo& fn);
void string_from_char_code(const NativeCallInfo& fn);
void string_char_code_at(const NativeCallInfo& fn);
void string_concat(const NativeCallInfo& fn);
void string_index_of(const NativeCallInfo& fn);
void string_last_index_of(const NativeCallInfo& fn);
void string_slice(const NativeCallInfo& fn);
void string_split(const NativeCallInfo& fn);
void string_substring(const NativeCallInfo& fn);
void string_substr(const NativeCallInfo& fn);
void string_to_lower_case(const NativeCallInfo& fn);
void string_to_upper_case(const NativeCallInfo& fn);
void string_char_at(const NativeCallInfo& fn);
void string_length(const NativeCallInfo& fn);

// Number members: toString with an optional radix (2 to 36), valueOf (no result).
void number_to_string(const NativeCallInfo& fn);
void number_value_of(const NativeCallInfo& fn);
// Boolean members: toString, valueOf (no result).
void boolean_to_string(const NativeCallInfo& fn);
void boolean_value_of(const NativeCallInfo& fn);

} // namespace swfplayer
