#pragma once
// The materials of a scene file's material table, as the streamed batch mesh makes them.
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

class CColladaDatabase;
class CMaterial;
class IVideoDriver;

// The material of entry `index` of the database's material table; null when there is none.
// Needs the graphics context's thread. While scene files describe their materials in code
// only, entry i is a new material of built-in renderer i.
RefPtr<CMaterial> constructMaterial(CColladaDatabase& database, IVideoDriver* driver, uint32_t index);

} // namespace quarra
