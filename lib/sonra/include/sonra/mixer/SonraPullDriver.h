#pragma once
// An output driver without a device: its unit is always ready and whoever holds it pulls the
// mix block by block through FillBuffer (offline rendering, measurements).
#include "sonra/mixer/SonraOutputDriver.h"

namespace sonra {

class SonraPullDriver : public SonraOutputDriver {
public:
    void Shutdown() override { unitReady_.store(false); }
    void Suspend() override {}
    void Resume() override {}

protected:
    void SetUpUnit() override { unitReady_.store(true); }
};

} // namespace sonra
