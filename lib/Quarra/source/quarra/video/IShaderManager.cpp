/*
 * Registers shaders in a table keyed by name and 16-bit id, and caches a CGenericBaker for a
 * shader in its table node on first request. init gives the manager its driver and base directory
 * before the driver uses it. Lookups copy a counted reference while holding the table lock, so a
 * result stays valid after the lock is gone. The release methods drop idle bindings, unreferenced
 * shaders or device objects, and the search paths are kept free of duplicates.
 */
#include "quarra/video/IShaderManager.h"

#include "quarra/IDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/CGenericBaker.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cstring>

namespace quarra {

IShaderManager::IShaderManager() : BaseDirectory(".") {}

IShaderManager::~IShaderManager() {
    Shaders.clear();
}

// Each step down to the working directory may yield null, and then BaseDirectory keeps the "." set
// by the constructor.
void IShaderManager::init(IVideoDriver* driver, bool addBaseDirectory) {
    Driver = driver;
    IDevice* device = driver ? driver->getDevice() : nullptr;
    IFileSystem* fileSystem = device ? device->getFileSystem() : nullptr;
    const char* workingDirectory = fileSystem ? fileSystem->getWorkingDirectory() : nullptr;
    if (workingDirectory) BaseDirectory = workingDirectory;
    if (addBaseDirectory) addSearchPath(BaseDirectory.c_str(), false);
}

bool IShaderManager::addShader(IShader* shader) {
    if (!shader) return false;
    const uint16_t id = Shaders.add(shader->getName().c_str(), RefPtr<IShader>(shader), true);
    if (id == ShaderTable::INVALID_ID) return false;
    // Made with the next free id, the shader normally has it already; another thread's
    // registration in between must not leave it pointing at someone else's entry.
    shader->ID = id;
    return true;
}

// The reference is taken before unlocking; otherwise another thread could remove the shader
// between lookup and return.
RefPtr<IShader> IShaderManager::getShader(uint16_t id) const {
    Shaders.getLock().Lock();
    RefPtr<IShader> shader = Shaders.getObject(id);
    Shaders.getLock().Unlock();
    return shader;
}

RefPtr<CGenericBaker> IShaderManager::getShaderBinding(IShader* shader) {
    if (!shader) return nullptr;
    IShaderManager* manager = this;
    // The binding lives with the manager of the shader's own driver, which can differ from the one
    // asked.
    if (IVideoDriver* driver = shader->getDriver(); driver && driver->getShaderManager())
        manager = driver->getShaderManager();
    ShaderTable& table = manager->Shaders;

    RefPtr<CGenericBaker> binding;
    table.getLock().Lock();
    const ShaderTable::SEntry& entry = table.getEntry(shader->getID());
    // An id may by now belong to another shader, so the entry counts only if it holds this very
    // object. The entry reference is used only under the lock.
    const bool registered = entry.Object.get() == shader;
    if (registered) binding = entry.Node->Extra;
    table.getLock().Unlock();
    if (!registered) return nullptr;
    if (binding) return binding;

    // Made outside the lock: a concurrent first request makes its own, and the later store
    // wins the cache while each caller keeps what it made.
    binding = manager->createShaderBinding(shader);
    RefPtr<CGenericBaker> replaced;
    table.getLock().Lock();
    const ShaderTable::SEntry& current = table.getEntry(shader->getID());
    if (current.Object.get() == shader) replaced = std::exchange(current.Node->Extra, binding);
    table.getLock().Unlock();
    return binding;
}

uint32_t IShaderManager::releaseUnreferencedBindings() {
    // The driver's batch state holds a binding too, and that reference would keep its count above
    // 1.
    if (Driver) Driver->releaseBatchState();
    std::vector<RefPtr<CGenericBaker>> idle;
    Shaders.forEachInNameOrder([&](ShaderTable::SNode& node, const ShaderTable::SEntry&) {
        // Only the node holds it: nobody can take a new reference without this lock.
        if (node.Extra && node.Extra->getReferenceCount() == 1) idle.push_back(std::move(node.Extra));
    });
    const uint32_t released = uint32_t(idle.size());
    // The bindings are destroyed here, after the walk, and not while the table is being iterated.
    idle.clear();
    return released;
}

uint32_t IShaderManager::removeUnreferencedShaders() {
    return Shaders.removeUnreferenced(false);
}

void IShaderManager::releaseAllDeviceObjects() {
    std::vector<RefPtr<IShader>> shaders;
    Shaders.forEachInNameOrder(
        [&](ShaderTable::SNode&, const ShaderTable::SEntry& entry) { shaders.push_back(entry.Object); });
    // Runs on copied references, so the shaders survive even if the table changes meanwhile.
    for (const RefPtr<IShader>& shader : shaders) shader->releaseDeviceObjects();
}

RefPtr<CGenericBaker> IShaderManager::createShaderBinding(IShader* shader) {
    return RefPtr<CGenericBaker>(new CGenericBaker(shader));
}

// Null is ignored. A path already listed, compared byte for byte, keeps its old place even when
// atFront is set.
void IShaderManager::addSearchPath(const char* directory, bool atFront) {
    if (!directory) return;
    const size_t length = std::strlen(directory);
    auto same = [&](const EngineString& path) {
        return path.size() == length && std::memcmp(path.data(), directory, length) == 0;
    };
    if (atFront) {
        if (std::find_if(SearchPaths.begin(), SearchPaths.end(), same) != SearchPaths.end()) return;
        SearchPaths.insert(SearchPaths.begin(), EngineString(directory, length));
    } else {
        if (std::find_if(SearchPaths.rbegin(), SearchPaths.rend(), same) != SearchPaths.rend()) return;
        SearchPaths.emplace_back(directory, length);
    }
}

} // namespace quarra
