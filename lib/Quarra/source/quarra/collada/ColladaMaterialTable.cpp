#include "quarra/collada/ColladaMaterialTable.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/IVideoDriver.h"

namespace quarra {

RefPtr<CMaterial> constructMaterial(CColladaDatabase& database, IVideoDriver* driver, uint32_t index) {
    CMaterialRendererManager* renderers = driver ? driver->getMaterialRendererManager() : nullptr;
    if (!renderers) return nullptr;
    // A file with a material table: its entries, and none past its end (callers walk the table
    // until a material is missing).
    if (database.getMaterialRecord(0u)) return database.createMaterial(driver, index, nullptr);
    return renderers->createBuiltInMaterial(index, database.getFactory());
}

} // namespace quarra
