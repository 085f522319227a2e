/*
 * Builds a light from a packed scene-file record plus a second block of parameters for point and
 * spot lights. The constructor looks up the id text through its own copy of the database, fills
 * the light if the base class made one, then has it recalculated. A record that is too short
 * leaves the light's values as they were made.
 */
#include "quarra/collada/CColladaLightSceneNode.h"

#include "quarra/collada/CColladaDatabase.h"

namespace quarra {

namespace {

enum ELightRecordKind : int32_t { ELRK_AMBIENT = 0, ELRK_POINT = 1, ELRK_SPOT = 2, ELRK_DIRECTIONAL = 3 };

} // namespace

// Point lights need three floats of attenuation; spot lights add inner angle, outer angle and
// falloff, which makes six floats or 24 bytes. Other kinds need none.
uint32_t CColladaLightSceneNode::parameterBytes(int32_t kind) {
    return kind == ELRK_POINT ? 12 : kind == ELRK_SPOT ? 24 : 0;
}

CColladaLightSceneNode::CColladaLightSceneNode(const CColladaDatabase* database, SResView record, SResView parameters)
    : CLightSceneNode(-1, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)), Record(record) {
    if (database) Database = std::make_unique<CColladaDatabase>(*database);
    const char* id = Database && record.has(0, 4) ? Database->text(record.at(0)) : nullptr;
    UID = id ? id : "";
    if (CLight* light = getLight()) {
        fillLight(*light, record, parameters);
        doLightRecalc();
    }
}

CColladaLightSceneNode::~CColladaLightSceneNode() = default;

void CColladaLightSceneNode::fillLight(CLight& light, SResView record, SResView parameters) {
    if (!record.has(0, kRecordSize)) return;
    // Bytes 0 to 255 become 0 to 1, so 51 gives 0.2.
    const colorf c(record.u8(12) / 255.0f, record.u8(13) / 255.0f, record.u8(14) / 255.0f, record.u8(15) / 255.0f);
    const colorf none(0, 0, 0, 0);
    light.Intensity = record.f32(16);
    light.SpecularColor = c;
    const int32_t kind = record.i32(8);
    // If a point or spot light lacks its parameters, its type and diffuse colour stay as made,
    // while intensity, specular colour and the extras are still taken from the record.
    if (parameters.has(0, parameterBytes(kind)) || parameterBytes(kind) == 0) {
        switch (kind) {
        case ELRK_AMBIENT:
            light.Type = ELT_AMBIENT;
            light.AmbientColor = c;
            light.DiffuseColor = none;
            // Undoes the specular colour set above for all kinds.
            light.SpecularColor = none;
            break;
        case ELRK_POINT:
        case ELRK_SPOT:
            light.Type = kind == ELRK_POINT ? ELT_POINT : ELT_SPOT;
            light.DiffuseColor = c;
            // Both setters mark their look-up table stale: the attenuation and cone flags.
            light.setAttenuation(vector3d(parameters.f32(0), parameters.f32(4), parameters.f32(8)));
            if (kind == ELRK_SPOT) {
                light.setInnerConeAngle(parameters.f32(12));
                light.setOuterConeAngle(parameters.f32(16));
                light.setFalloff(parameters.f32(20));
            }
            break;
        case ELRK_DIRECTIONAL:
            light.Type = ELT_DIRECTIONAL;
            light.DiffuseColor = c;
            break;
        default: break; // the type stays as the light was made
        }
    }
    CLight::SSceneFileExtras& extras = light.SceneFileExtras;
    extras.Word = record.u16(20);
    extras.Bytes[0] = record.u8(22);
    extras.Bytes[1] = record.u8(23);
    for (uint32_t i = 0; i < 5; ++i) extras.Floats[i] = record.f32(24 + 4 * i);
}

} // namespace quarra
