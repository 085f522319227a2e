#pragma once
// STAND-IN: the binary scene-file manager as far as the engine device makes and keeps one:
// the process-wide instance with its device, its lock and the driver flag, the lookup of the
// file that defines an effect (no files are loaded here, so none is found), and the loading of
// a scene file's dependency, which only records the names asked for. The scene database
// replaces this file and its source.
#include "quarra/collada/SResFile.h"
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"

#include "kzf/thread/ReadWriteLock.h"

namespace quarra {

class IDevice;

class CColladaResFileManager : public IRefCounted, public IResDependencyLoader {
public:
    // Becomes the process-wide instance.
    explicit CColladaResFileManager(IDevice* device);
    // Stops being the instance (when it still is).
    ~CColladaResFileManager() override;

    // The manager made last and still alive, or null.
    static CColladaResFileManager* getInstance();

    IDevice* getDevice() const { return Device; }
    // Set by the device once its video driver exists.
    bool getDriverFlag() const { return DriverFlag; }
    void setDriverFlag(bool value) { DriverFlag = value; }

    // The path of the first loaded scene file, in path order, that defines an effect of that
    // name; empty when none does.
    EngineString findFileDefiningEffect(const char* effectName) const;

    // Records the name (loads nothing here).
    void loadDependency(const char* path) override;
    // How many dependencies were asked for, and the last name.
    uint32_t getDependencyRequestCount() const;
    EngineString getLastDependencyRequest() const;

private:
    IDevice* Device;
    mutable kzf::ReadWriteLock Lock;
    bool DriverFlag = false;
    uint32_t DependencyRequests = 0;
    EngineString LastDependency;
};

} // namespace quarra
