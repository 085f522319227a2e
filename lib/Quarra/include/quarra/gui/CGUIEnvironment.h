#pragma once
// STAND-IN: the GUI environment as far as the engine device makes one and registers it for
// key and mouse events: it keeps what it was made with and consumes no event. The GUI toolkit
// replaces this file and its source.
#include "quarra/core/IRefCounted.h"

#include "kzf/event/EventListener.h"

namespace quarra {

class COSInfo;
class IFileSystem;
class IVideoDriver;

class CGUIEnvironment : public IRefCounted, public kzf::EventListener {
public:
    // Any of the arguments may be null.
    CGUIEnvironment(IFileSystem* fileSystem, IVideoDriver* driver, COSInfo* osInfo);
    ~CGUIEnvironment() override;

    // No element takes events yet: every event goes on to the next listener.
    bool OnEvent(kzf::Event& event) override;

    IFileSystem* getFileSystem() const { return FileSystem; }
    IVideoDriver* getVideoDriver() const { return Driver; }
    COSInfo* getOSInfo() const { return OSInfo; }

private:
    IFileSystem* FileSystem;
    IVideoDriver* Driver;
    COSInfo* OSInfo;
};

} // namespace quarra
