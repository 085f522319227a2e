#pragma once
// The registry of a driver's shaders by name and id, and the cache of each shader's binding
// (the object that feeds material values into the shader), made on first use. Every driver owns
// one; concrete managers say how shaders are made.
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CNamedIDTable.h"
#include "quarra/video/IShader.h"

#include <cstdint>
#include <vector>

namespace quarra {

class CGenericBaker;
class IVideoDriver;

class IShaderManager {
public:
    // Shaders by name; each name node caches the shader's binding (empty until first asked).
    using ShaderTable = CNamedIDTable<RefPtr<IShader>, RefPtr<CGenericBaker>>;
    using StringList = std::vector<EngineString, EngineAllocator<EngineString>>;

    // An empty table, no driver, no search directories, base directory ".".
    IShaderManager();
    // Releases every shader and binding the table holds.
    virtual ~IShaderManager();

    // Called once by the driver's constructor (with addBaseDirectory true): keeps the driver and
    // takes the working directory of its device's file system as the base directory, adding it
    // to the search list when asked.
    virtual void init(IVideoDriver* driver, bool addBaseDirectory);
    // Removes, in name order, the shaders only the table holds; returns how many went.
    virtual uint32_t removeUnreferencedShaders();
    // Lets every registered shader free its device objects (driver shutdown).
    virtual void releaseAllDeviceObjects();
    // A new unnamed shader of the manager's kind, made to receive deserializeAttributes.
    virtual RefPtr<IShader> createEmptyShader() = 0;
    // A new binding over the shader.
    virtual RefPtr<CGenericBaker> createShaderBinding(IShader* shader);

    // Registers the shader under its name with the lowest free id, which becomes the shader's
    // id. The table keeps its own copy of the name, so renaming a registered shader leaves its
    // entry as it was. False (nothing registered) when the name is taken or the table is full.
    bool addShader(IShader* shader);
    // The shader's binding, made and cached on first use; none for a shader that is not the
    // one registered at its id. Safe from any thread: two first requests at once each make a
    // binding and keep their own, the later one stays cached.
    RefPtr<CGenericBaker> getShaderBinding(IShader* shader);
    // Lets the driver drop the binding it caches, then releases every cached binding that only
    // the table holds. Returns how many went.
    uint32_t releaseUnreferencedBindings();
    // Adds a directory to the search list unless it is there already: atFront searches from
    // the front and inserts first, otherwise from the back and appends.
    void addSearchPath(const char* directory, bool atFront);

    // The shader registered under the name or id (null when none), read under the lock.
    RefPtr<IShader> getShader(const char* name) const { return Shaders.find(name); }
    RefPtr<IShader> getShader(uint16_t id) const;
    uint16_t getShaderCount() const { return Shaders.getCount(); }
    ShaderTable& getShaderTable() { return Shaders; }
    const ShaderTable& getShaderTable() const { return Shaders; }
    IVideoDriver* getDriver() const { return Driver; }
    const StringList& getSearchPaths() const { return SearchPaths; }
    const EngineString& getBaseDirectory() const { return BaseDirectory; }

    IShaderManager(const IShaderManager&) = delete;
    IShaderManager& operator=(const IShaderManager&) = delete;

protected:
    ShaderTable Shaders;
    IVideoDriver* Driver = nullptr;
    StringList SearchPaths;
    EngineString BaseDirectory;
};

} // namespace quarra
