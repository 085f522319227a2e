#pragma once
// A text description of a scene file, read into a CSceneFileWriter. The command line writer
// (scene_file_writer) and the Python writer (tools/scene_file.py) read the same language and
// produce the same bytes.
//
// One statement per line; '#' starts a comment outside quotes. Numbers are decimal or 0x hex,
// optionally negative (stored modulo 2^width); texts are double-quoted with the escapes \\ \"
// \n \t \0 and \xHH. Names are made of letters, digits, '_', '.' and '-'.
//
//   base N                  header base address (bit 31: the bank)
//   blockmode N             0: one allocation for all blocks
//   flags N                 stored header flags
//   dependency "name"       the file this one depends on
//   dependency-raw N "b"    a dependency record as given: length word N, bytes b (padded)
//   root PLACE              the root record
//   entry0 PLACE            the slot entry 0 names (default: header field 24)
//   block NAME              a new block; NAME is its first byte
//   stream NAME             a new on-demand record's data (declare before use)
//   record NAME [in REGION] [align N]
//       u8|u16|u32|i32 N... fields of that width, one after the other
//       f32 X...            32-bit floats (the decimal value rounded to double, then to float)
//       text "t"            the bytes of t and a terminating zero
//       bytes "t"           the bytes of t
//       zero N              N zero bytes
//       ptr PLACE           a pointer field
//       ondemand STREAM FIRST LAST   the 28 bytes of an on-demand record
//   end
// REGION is "resident" (the default), a block name or a stream name; PLACE is NAME or NAME+N.
#include "SceneFileWriter.h"

#include <string>

namespace scenefile {

// Adds what `text` describes to `writer`; false with a message naming the line otherwise.
bool readSceneDescription(const std::string& text, CSceneFileWriter& writer, std::string* error = nullptr);

} // namespace scenefile
