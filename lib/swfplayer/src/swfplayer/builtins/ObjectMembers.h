#pragma once
// The members every script object answers before its own (the natives' table): accessors,
// classes for exported clips, own-member tests and watches. Wrong argument counts answer false
// and change nothing.
#include "swfplayer/script/ASEnvironment.h"

namespace swfplayer {

// o.addProperty(name, getter, setter): a hidden accessor member (exactly three arguments; an
// accessor that is not a function is left out).
void object_add_property(const NativeCallInfo& fn);
// registerClass(exportName, constructor): clips made from the export afterwards take the
// constructor's prototype and run it. The export is looked up from the current target; a
// missing one is logged.
void object_register_class(const NativeCallInfo& fn);
// o.hasOwnProperty(name): whether o's own members hold the name (in any letter case); the
// members every object answers and its prototypes' do not count.
void object_has_own_property(const NativeCallInfo& fn);
// o.watch(name, callback[, userData]) and o.unwatch(name).
void object_watch(const NativeCallInfo& fn);
void object_unwatch(const NativeCallInfo& fn);
// addEventListener: accepted and ignored; nothing ever calls the listener.
void object_add_event_listener(const NativeCallInfo& fn);

} // namespace swfplayer
