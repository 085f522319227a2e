#pragma once
// The game's application with an engine device (no video driver) and folders of its own, for
// the game tests that reach the engine through Application::GetDevice. The game's start-up will
// make its device itself; until then the tests make this one.
#include "Core/Application.h"

#include "quarra/CKzfDevice.h"
#include "quarra/io/CKzfFileSystem.h"

#include "TestSupport.h"

#include <string>
#include <sys/stat.h>

namespace gametest {

class DeviceApplication : public Application {
public:
    // API mask 1: no video driver; 0: the null driver (global shader parameters, no GL), whose
    // screen is width by height when they are given.
    explicit DeviceApplication(int apiMask = 1, int width = 0, int height = 0) : Application(0, nullptr) {
        if (width > 0 && height > 0) {
            GetCreationSettings().windowWidth = width;
            GetCreationSettings().windowHeight = height;
        }
        mkdir(data().c_str(), 0755);
        mkdir(documents().c_str(), 0755);
        mkdir(temporary().c_str(), 0755);
        GetDataRoot().SetFolders(data().c_str(), documents().c_str(), temporary().c_str());
        GetCreationSettings().driverType = apiMask;
        quarra::RefPtr<quarra::CKzfDevice> device(new quarra::CKzfDevice(this));
        SetDevice(device.get());
    }

    std::string data() const { return folders_.file("data"); }
    std::string documents() const { return folders_.file("Documents"); }
    std::string temporary() const { return folders_.file("tmp"); }
    quarra::CKzfFileSystem* fileSystem() const {
        return static_cast<quarra::CKzfFileSystem*>(GetDevice()->getFileSystem());
    }

private:
    kztest::TempDir folders_;
};

} // namespace gametest
