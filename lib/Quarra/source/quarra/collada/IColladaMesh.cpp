/*
 * Keeps a database copy made from the one given, or none for null, and supplies default rendering
 * hooks: every buffer answers ECP_REGISTER, and the world transform is skipped without a driver.
 */
#include "quarra/collada/IColladaMesh.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/video/IVideoDriver.h"

namespace quarra {

IColladaMesh::IColladaMesh() = default;

IColladaMesh::IColladaMesh(const CColladaDatabase* database)
    : Database(database ? new CColladaDatabase(*database) : nullptr) {}

IColladaMesh::~IColladaMesh() = default;

uint32_t IColladaMesh::onPrepareBufferForRendering(uint32_t, IVideoDriver*, uint32_t) {
    return ECP_REGISTER;
}

void IColladaMesh::setWorldTransform(IVideoDriver* driver, const matrix4& matrix) {
    if (driver) driver->setTransform(ETS_WORLD, matrix);
}

} // namespace quarra
