#pragma once
// The drawing members scripts call on movie clips: beginFill, endFill, lineTo, moveTo, curveTo,
// clear and lineStyle. They draw into the clip's canvas (made on the first call), taking
// pixels and 0xRRGGBB colours with alphas of 0 to 100. The clip is this when it is a movie
// clip, else the environment's target when that is one; otherwise nothing happens.
#include "swfplayer/script/ASEnvironment.h"

namespace swfplayer {

void sprite_begin_fill(const NativeCallInfo& fn);
void sprite_end_fill(const NativeCallInfo& fn);
void sprite_line_to(const NativeCallInfo& fn);
void sprite_move_to(const NativeCallInfo& fn);
void sprite_curve_to(const NativeCallInfo& fn);
// Drops the canvas: the next drawing call starts a new one above the children there are then.
void sprite_clear(const NativeCallInfo& fn);
void sprite_line_style(const NativeCallInfo& fn);

} // namespace swfplayer
