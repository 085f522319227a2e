#pragma once
// The light scene node made for a light record of a scene file: the engine's light node with its
// light filled from the record (kind, colour, intensity, attenuation, cone and the values the
// game reads from the light's scene-file extras), the record kept for its id and a database
// handle that keeps the file loaded.
//
// Light record (48 bytes): +0 id text; +8 kind (0 ambient, 1 point, 2 spot, 3 directional);
// +12 colour bytes red, green, blue, alpha; +16 intensity; +20 a 16-bit value, +22 and +23 two
// bytes, +24 to +40 five floats (copied to the extras); +44 a pointer to the light's parameters:
// constant, linear and quadratic attenuation and, for spot lights, inner and outer cone angles
// and falloff.
#include "quarra/collada/SResFile.h"
#include "quarra/core/EngineString.h"
#include "quarra/scene/CLightSceneNode.h"

#include <memory>

namespace quarra {

class CColladaDatabase;

class CColladaLightSceneNode : public CLightSceneNode {
public:
    static constexpr uint32_t kRecordSize = 48;

    // Bytes of light parameters a record of `kind` needs: 12 for point, 24 for spot lights, 0
    // for the other kinds.
    static uint32_t parameterBytes(int32_t kind);

    // `record` must hold kRecordSize bytes and `parameters` (the place the record's +44 slot
    // designates) parameterBytes(kind); the factory checks both. Takes a handle of its own on
    // `database` (null: none).
    CColladaLightSceneNode(const CColladaDatabase* database, SResView record, SResView parameters);
    ~CColladaLightSceneNode() override;

    // The record's id text ("" without one).
    const char* getUID() const override { return UID.c_str(); }
    const CColladaDatabase* getDatabase() const { return Database.get(); }
    SResView getRecord() const { return Record; }

    // Fills `light` from a light record and its parameters, as the constructor does.
    static void fillLight(CLight& light, SResView record, SResView parameters);

private:
    EngineString UID;
    std::unique_ptr<CColladaDatabase> Database;
    SResView Record;
};

} // namespace quarra
