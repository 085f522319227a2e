#pragma once
// The null driver's shader: a description with no program behind it. It remembers the id it
// was made with until asked to refresh.
#include "quarra/video/IShader.h"

namespace quarra {

class CNullShader : public IShader {
public:
    // Reads the position input (mask 1).
    CNullShader(uint16_t id, const char* name, IVideoDriver* driver);
    // Unnamed, id 0, mask 0: made to receive deserializeAttributes.
    explicit CNullShader(IVideoDriver* driver);

    // The base's reading, then the cached id follows the id and the refresh request is cleared.
    void deserializeAttributes(CAttributes* attributes) override;
    void releaseDeviceObjects() override {}

    // The cached id; a pending refresh first copies the current id into it.
    uint32_t getCurrentID();
    // The same refresh, then the stage-0 parameter count.
    uint16_t getCurrentParameterCount();
    // The next getCurrentID or getCurrentParameterCount copies the id again.
    void requestRefresh() { Refresh = 1; }
    bool isRefreshPending() const { return Refresh != 0; }

private:
    void refresh();

    uint32_t CachedID;
    uint8_t Refresh = 0;
};

} // namespace quarra
