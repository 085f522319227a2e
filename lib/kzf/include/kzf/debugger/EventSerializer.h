#pragma once

namespace kzf {

// The remote debugger's converter of framework events to and from its byte stream. The event
// manager makes one and attaches it to the event types the debugger can replay. Stand-in
// until the debugger exists: nothing calls it yet.
class EventSerializer {
public:
    virtual ~EventSerializer() = default;
};

} // namespace kzf
