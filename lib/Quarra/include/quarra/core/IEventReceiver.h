#pragma once
// The engine's event receiver is the framework's event listener: one operation OnEvent(event)
// answering true when the event was consumed, and an enabled flag (set at construction) that
// the framework's event manager reads. Cameras, animators and the GUI receive events through
// it, so any of them can be registered with the event manager directly.
#include "kzf/event/EventListener.h"

namespace quarra {

using IEventReceiver = kzf::EventListener;

} // namespace quarra
