#pragma once
#include "kzf/event/Event.h"

namespace kzf {

// Anything that receives framework events. Listeners whose enabled flag is clear are skipped.
class EventListener {
public:
    virtual ~EventListener() = default;
    // True when the listener consumed the event: no further listener sees it.
    virtual bool OnEvent(Event& event) = 0;

    bool enabled = true;
};

} // namespace kzf
