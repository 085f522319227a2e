#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

// What the engine device knows of the operating system.
class COSInfo : public IRefCounted {
public:
    // Widens each byte of the zero-terminated text (null: empty).
    explicit COSInfo(const char* versionText);

    virtual const EngineWString& getVersionText() const { return VersionText; }
    // Nothing here to hand a text to.
    virtual void copyToClipboard(const char* text) const;
    // Nothing here to read a text from: null.
    virtual const char* getTextFromClipboard() const { return nullptr; }
    // The system's clock tick rate (ticks per second) into `rate` when it is not null; false
    // when the system does not tell.
    virtual bool getClockRate(int32_t* rate) const;
    // Not known here: 0.
    virtual int32_t getSystemMemory() const { return 0; }

private:
    EngineWString VersionText;
};

} // namespace quarra
