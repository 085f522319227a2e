/*
 * Shares ownership of the file system, video driver and system information it is given: the
 * constructor grabs each non-null one, and the destructor drops them in reverse order. OnEvent
 * returns false for each event and leaves it unchanged.
 */
#include "quarra/gui/CGUIEnvironment.h"

#include "quarra/core/COSInfo.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/IVideoDriver.h"

namespace quarra {

CGUIEnvironment::CGUIEnvironment(IFileSystem* fileSystem, IVideoDriver* driver, COSInfo* osInfo)
    : FileSystem(fileSystem), Driver(driver), OSInfo(osInfo) {
    if (FileSystem) FileSystem->grab();
    if (Driver) Driver->grab();
    if (OSInfo) OSInfo->grab();
}

CGUIEnvironment::~CGUIEnvironment() {
    if (OSInfo) OSInfo->drop();
    if (Driver) Driver->drop();
    if (FileSystem) FileSystem->drop();
}

bool CGUIEnvironment::OnEvent(kzf::Event&) {
    return false;
}

} // namespace quarra
