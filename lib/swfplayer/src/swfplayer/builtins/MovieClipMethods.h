#pragma once
// The members scripts call on movie clips (timeline, loading, depths and children, geometry)
// and the global MovieClip constructor; the drawing members are in MovieClipDrawing.h.
//
// A member acts on this when it is a movie clip, else on the environment's target when that is
// one; otherwise it does nothing and answers undefined. Depths cross the script boundary shifted
// by 16384 (scripts see 0 where the display list holds 16384); a depth that would land outside
// the display list's 0 to 65535 makes nothing. Pixels cross as twips (× 20). Names are taken
// from string arguments only; any other value names nothing (""). Wrong argument counts are
// logged or ignored, never fatal.
#include "swfplayer/script/ASEnvironment.h"

namespace swfplayer {

class sprite;

// The clip a member acts on, or null.
sprite* movieClipOf(const NativeCallInfo& fn);

// Timeline.
void sprite_play(const NativeCallInfo& fn);
void sprite_stop(const NativeCallInfo& fn);
// A string or a number other than NaN: a text that is wholly a number is a 1-based frame,
// any other a label. gotoAndPlay plays when the clip went to the frame or already stands on it
// (a frame outside the timeline stops the clip, a missing label changes nothing); gotoAndStop
// always stops.
void sprite_goto_and_stop(const NativeCallInfo& fn);
void sprite_goto_and_play(const NativeCallInfo& fn);
// Step one frame and stop (at either end the clip just stops).
void sprite_next_frame(const NativeCallInfo& fn);
void sprite_prev_frame(const NativeCallInfo& fn);
void sprite_add_frame_script(const NativeCallInfo& fn);
// The root movie's frame rate (the clip gets none of its own).
void sprite_set_fps(const NativeCallInfo& fn);

// Loading.
void sprite_get_bytes_loaded(const NativeCallInfo& fn);
void sprite_get_bytes_total(const NativeCallInfo& fn);
// loadMovie(url) loads into the clip; unloadMovie() unloads it (a top clip is emptied).
void sprite_load_movie(const NativeCallInfo& fn);
void sprite_unload_movie(const NativeCallInfo& fn);

// Depths and children.
void sprite_swap_depths(const NativeCallInfo& fn);
void sprite_get_depth(const NativeCallInfo& fn);
void sprite_get_next_highest_depth(const NativeCallInfo& fn);
void sprite_get_instance_at_depth(const NativeCallInfo& fn);
void sprite_duplicate_movie_clip(const NativeCallInfo& fn);
void sprite_create_empty_movie_clip(const NativeCallInfo& fn);
void sprite_remove_movie_clip(const NativeCallInfo& fn);
void sprite_attach_movie(const NativeCallInfo& fn);
// Exactly six arguments; text fields are not part of the player yet, so the answer is null.
void sprite_create_text_field(const NativeCallInfo& fn);

// Geometry.
void sprite_hit_test(const NativeCallInfo& fn);
// Bounds in the space of the character given (the clip itself when none, or when the argument
// is not a character).
void sprite_get_bounds(const NativeCallInfo& fn);
void sprite_local_to_global(const NativeCallInfo& fn);
void sprite_global_to_local(const NativeCallInfo& fn);
void sprite_start_drag(const NativeCallInfo& fn);
void sprite_stop_drag(const NativeCallInfo& fn);

// new MovieClip(): an empty clip of the player's root movie, parented to _root but on no list.
void as_global_movieclip_ctor(const NativeCallInfo& fn);

} // namespace swfplayer
