#include "quarra/video/CLookUpTableManager.h"

#include "quarra/core/Log.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/STextureDesc.h"

#include "kzf/memory/Memory.h"

#include <cstring>

namespace quarra {

namespace {
constexpr const char* kTag = "quarra/video/CLookUpTableManager.cpp";
} // namespace

CLookUpTableManager::CLookUpTableManager(IVideoDriver* driver) : Driver(driver) {}

CLookUpTableManager::~CLookUpTableManager() {
    removeTables(false);
    // What others still hold is let go here; the table's destructor drops the rest.
    Tables.clear();
}

void CLookUpTableManager::getTable(RefPtr<ITexture>& out, ILookUpTableGenerator* generator) {
    out = nullptr;
    if (!generator) return;
    const EngineString& name = generator->getName();

    const uint16_t id = Tables.getID(name.c_str());
    if (id != Table::INVALID_ID) {
        out = Tables.getObject(id);
        if (out) return;
    }

    auto* values = static_cast<float*>(MemAllocTagged(kTableSize * sizeof(float), kTag));
    if (!values) {
        printLogf(ELL_ERROR, "look-up table %s: out of memory", name.c_str());
        return;
    }
    // Generators may leave samples alone (the base writes none).
    std::memset(values, 0, kTableSize * sizeof(float));
    generator->generate(values, kTableSize);

    STextureDesc desc;
    desc.Type = ETT_1D;
    desc.PixelFormat = video::EPF_LF;
    desc.Layout = 0;
    desc.Usage = 0;
    desc.Width = kTableSize;
    desc.Height = 1;
    desc.Depth = 1;
    RefPtr<ITexture> texture = Driver ? Driver->createTexture(name.c_str(), desc) : nullptr;
    if (!texture) {
        MemFree(values);
        printLogf(ELL_ERROR, "look-up table %s: the driver made no texture", name.c_str());
        return;
    }
    texture->setClientData(values, true, true);

    // The texture's own copy of the name keys the entry: it lives as long as the entry holds
    // the texture, whatever becomes of the generator's.
    RefPtr<ILookUpTableGenerator> held(generator);
    const uint16_t added = Tables.add(texture->getName().c_str(), texture, false,
                                      [&held](RefPtr<ILookUpTableGenerator>& slot) { slot = std::move(held); });
    if (added == Table::INVALID_ID)
        printLogf(ELL_WARNING, "look-up table %s: not kept by the manager", name.c_str());
    out = std::move(texture);
}

uint16_t CLookUpTableManager::insertTable(const char* name, ITexture* texture, bool takeName) {
    return Tables.add(name, RefPtr<ITexture>(texture), takeName);
}

uint16_t CLookUpTableManager::getTableID(const char* name) const {
    return Tables.getID(name);
}

ITexture* CLookUpTableManager::getTableTexture(uint16_t id) const {
    return Tables.getObject(id).get();
}

RefPtr<ILookUpTableGenerator> CLookUpTableManager::getTableGenerator(uint16_t id) const {
    kzf::SpinLockGuard guard(Tables.getLock());
    const Table::SNode* node = Tables.getNode(id);
    return node ? node->Extra : nullptr;
}

bool CLookUpTableManager::removeTable(uint16_t id, bool force) {
    return Tables.remove(id, force);
}

uint32_t CLookUpTableManager::removeTables(bool force) {
    return Tables.removeUnreferenced(force);
}

uint32_t CLookUpTableManager::getTableCount() const {
    return Tables.getCount();
}

} // namespace quarra
