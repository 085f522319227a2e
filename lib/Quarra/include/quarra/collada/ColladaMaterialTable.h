#pragma once
// The materials of a scene file's material table, as the streamed batch mesh makes them.
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

class CColladaDatabase;
class CMaterial;
class IVideoDriver;

// The material of entry `index` of the database's material table (its effect's renderer with
// the entry's values and textures); null past the table's end. Needs the graphics context's
// thread. A file without a material table (the bare files of the streaming tests) stands for
// the built-ins: entry i is then a new material of built-in renderer i.
RefPtr<CMaterial> constructMaterial(CColladaDatabase& database, IVideoDriver* driver, uint32_t index);

} // namespace quarra
