// The vehicle's materials: the fade of body and interior, the colour variant chosen from the
// body's UV sets, the car shader's two sets of window passes and the body's reflection map.
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "Game/Weapon/Weapon.h"

#include "kzf/debugger/Profiler.h"
#include "quarra/core/Randomizer.h"
#include "quarra/scene/IMesh.h"
#include "quarra/scene/IMeshSceneNode.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using quarra::CMaterial;
using quarra::RefPtr;

// The ids a renderer gives for a technique or parameter name it does not have; they must never be
// used as an index.
constexpr uint8_t kNoTechnique = 255;
constexpr uint16_t kNoParameter = 0xFFFF;
constexpr const char* kPlainTechnique = "L1_----_----_----_----_----_----";
constexpr const char* kAlphaTechnique = "L1_----_Al_----_----_----_Dm";
// The car shader keeps its passes twice: the window passes first, the plain ones six later.
constexpr uint8_t kWindowPassSets = 6;

// A null node and empty material slots are skipped, so callers can pass optional nodes such as the
// interior or a mounted weapon unchecked.
void ForEachMaterial(const quarra::ISceneNode* node, const std::function<void(CMaterial*)>& apply) {
    if (!node) return;
    const uint32_t count = node->getMaterialCount();
    for (uint32_t i = 0; i < count; ++i)
        if (RefPtr<CMaterial> material = node->getMaterial(i)) apply(material.get());
}

bool IsShadowMaterial(const CMaterial* material) {
    const char* name = material->getName();
    return std::strcmp(name, "shadows") == 0 || std::strcmp(name, "shadows_alpha") == 0;
}

// The material asks for the named technique of its renderer when the renderer has one.
void UseTechnique(CMaterial* material, const char* name, uint8_t shift) {
    const uint8_t technique = material->getRenderer()->getTechniqueID(name);
    if (technique == kNoTechnique) return;
    // Added in a wider type, so 250 + 6 stays 256 and fails the range test instead of wrapping to
    // technique 0. Out of range, the material keeps the technique it has.
    const uint32_t shifted = technique + shift;
    if (shifted < material->getRenderer()->getTechniqueCount()) material->setTechnique(uint8_t(shifted));
}

void SetAlpha(CMaterial* material, float alpha) {
    const uint16_t parameter = material->getRenderer()->getParameterID("Object_Alpha");
    if (parameter != kNoParameter) material->setParameterFloat(parameter, 0, alpha);
}

// Copies texture-coordinate stream `from` over stream 0 for every vertex; false when the two
// streams are not alike or cannot be mapped.
bool CopyTexcoords(quarra::CVertexStreams& streams, uint32_t from) {
    quarra::SVertexStream* end = streams.getStreamsEnd();
    quarra::SVertexStream* source = streams.findStream(quarra::EVA_TEXCOORD0 + from);
    quarra::SVertexStream* target = streams.findStream(quarra::EVA_TEXCOORD0);
    if (source == end || target == end || !source->Buffer || !target->Buffer) return false;
    if (source->ValueType != target->ValueType || source->ComponentCount != target->ComponentCount) return false;
    const uint32_t size = quarra::getVertexValueTypeSize(source->ValueType) * source->ComponentCount;
    const uint32_t count = streams.VertexCount;
    if (size == 0 || count == 0) return true;
    // The last vertex needs only its own value, not a whole stride. For 100 vertices, offset 12,
    // stride 32 and size 8 the buffer must hold 12 + 3168 + 8 = 3188 bytes. The sum is made in 64
    // bits so that large counts cannot overflow it.
    auto fits = [&](const quarra::SVertexStream& s) {
        return uint64_t(s.Offset) + uint64_t(count - 1) * s.Stride + size <= s.Buffer->Size;
    };
    if (!fits(*source) || !fits(*target)) return false;
    const uint32_t begin = target->Offset, last = target->Offset + (count - 1) * target->Stride + size;
    const bool shared = source->Buffer == target->Buffer;
    auto* out = static_cast<uint8_t*>(target->Buffer->mapRange(quarra::EBA_READ_WRITE, begin, last));
    if (!out) return false;
    // The mapping starts at byte begin; moving the pointer back lets the loop use offsets counted
    // from the start of the buffer.
    out -= begin;
    const uint8_t* in = shared ? out : static_cast<const uint8_t*>(source->Buffer->map(quarra::EBA_READ));
    if (in) {
        for (uint32_t v = 0; v < count; ++v)
            std::memmove(out + target->Offset + v * target->Stride, in + source->Offset + v * source->Stride, size);
        if (!shared) source->Buffer->unmap();
    }
    // Reached also when the source could not be mapped: the target must be unmapped in either
    // case, and the result then reports the failure.
    target->Buffer->unmap();
    return in != nullptr;
}

// The number of texture-coordinate sets the buffer's vertices carry.
uint32_t TexcoordSets(const quarra::CVertexStreams& streams) {
    // Counts sets in a row from set 0 and stops at the first gap: with sets 0, 1 and 3 present the
    // answer is 2.
    uint32_t sets = 0;
    while (sets < 16 && (streams.AttributeMask >> (quarra::EVA_TEXCOORD0 + sets) & 1u)) ++sets;
    return sets;
}

} // namespace

// Looks no deeper than the direct children and falls back to the node itself, so the result is
// null only for a null node and need not be a mesh. Callers that need one must check.
quarra::ISceneNode* Vehicle::MeshNodeOf(quarra::ISceneNode* node) {
    if (!node || dynamic_cast<quarra::IMeshSceneNode*>(node)) return node;
    for (quarra::ISceneNode* child : node->getChildren())
        if (dynamic_cast<quarra::IMeshSceneNode*>(child)) return child;
    return node;
}

void Vehicle::ShowSpinLook(quarra::ISceneNode* rotor, bool show) {
    // The rotor node's own mesh is the look; a rotor without one (its hub beside it) has none.
    quarra::ISceneNode* look = MeshNodeOf(rotor);
    if (look && look != rotor) look->setVisible(show);
}

bool Vehicle::GetWindowSetting() {
    const PerformanceProfile* profile = GetPerformanceProfile();
    // Without a performance profile the window passes count as on.
    return !profile || profile->useHDCarShaders;
}

void Vehicle::SetFade(bool on, float alpha) {
    const char* technique = on ? kAlphaTechnique : kPlainTechnique;
    const char* body = on ? "BodyFade" : "Body";
    const char* interior = on ? "InteriorFade" : "Interior";
    alpha = on ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
    quarra::ISceneNode* weaponNode = m_mountedWeapon ? m_mountedWeapon->sceneNode.get() : nullptr;
    // Techniques are switched only when the fade turns on or off; the alpha is written on every
    // call, so a running fade costs no technique lookups.
    if (on != m_fadeOn) {
        // Without the window setting, body and interior use the second set of passes, six
        // techniques after the named one.
        const uint8_t shift = GetWindowSetting() ? 0 : kWindowPassSets;
        ForEachMaterial(sceneNode.get(), [&](CMaterial* m) {
            if (!IsShadowMaterial(m)) UseTechnique(m, technique, 0);
        });
        // Body and interior come after the pass over the whole scene node, which could otherwise
        // put the general technique back on materials they share with it.
        ForEachMaterial(MeshNodeOf(m_bodyMaterialNode), [&](CMaterial* m) { UseTechnique(m, body, shift); });
        ForEachMaterial(MeshNodeOf(m_interiorNode), [&](CMaterial* m) { UseTechnique(m, interior, shift); });
        ForEachMaterial(weaponNode, [&](CMaterial* m) {
            if (!std::strcmp(m->getName(), "car_texture") || !std::strcmp(m->getName(), "guns"))
                UseTechnique(m, body, shift);
        });
        m_fadeOn = on;
    }
    ForEachMaterial(sceneNode.get(), [&](CMaterial* m) { SetAlpha(m, alpha); });
    ForEachMaterial(weaponNode, [&](CMaterial* m) { SetAlpha(m, alpha); });
}

void Vehicle::setBodyTexture(quarra::ITexture* texture) {
    kzf::ProfileScope scope("ChangeMaterialTexture");
    // Without a body node the root node stands in. Only its first material is changed, through the
    // renderer's first texture parameter.
    quarra::ISceneNode* node = m_bodyMaterialNode ? m_bodyMaterialNode : m_rootNode;
    if (!node || !texture || node->getMaterialCount() == 0) return;
    RefPtr<CMaterial> material = node->getMaterial(0);
    if (!material || !material->getRenderer()) return;
    const uint16_t parameter = material->getRenderer()->getParameterIDByType(quarra::ESPT_TEXTURE, 0, true);
    if (parameter != 0xFFFF) material->setParameterTexture(parameter, 0, texture);
}

void Vehicle::applyDamagedLook(float bound) {
    // The look changes once, when health falls below the bound: at a bound of 0.3 a ratio of 0.3
    // does nothing yet. Later calls return early while the flag stands.
    if (m_damagedLook || healthRatio() >= bound) return;
    setBodyTexture(m_damagedTexture);
    m_damagedLook = true;
}

void Vehicle::restoreBodyAlpha() {
    // Alphas run 0 to 1 in every material of the game: a repaired vehicle is fully opaque.
    ForEachMaterial(sceneNode.get(), [&](CMaterial* m) {
        if (!std::strcmp(m->getName(), "car_texture") || (m_shadowProjector && !std::strcmp(m->getName(), "shadow")))
            SetAlpha(m, 1.0f);
    });
}

void Vehicle::SetUV(bool randomise) {
    kzf::ProfileScope scope("set uv");
    if (!sceneNode) return;
    quarra::ISceneNode* node = nullptr;
    // The first name found wins, so a skinned or morphing body is preferred to the plain mesh.
    for (const char* name : {"car_body-mesh-morpher-skin", "car_body-mesh-morpher", "car_body-mesh"})
        if ((node = sceneNode->findNodeByName(name).get())) break;
    auto* meshNode = dynamic_cast<quarra::IMeshSceneNode*>(MeshNodeOf(node));
    RefPtr<quarra::IMesh> mesh = meshNode ? meshNode->getMesh() : nullptr;
    if (!mesh) return;
    const uint32_t buffers = mesh->getMeshBufferCount();
    for (uint32_t i = 0; i < buffers; ++i) {
        RefPtr<quarra::CMeshBuffer> buffer = mesh->getMeshBuffer(i);
        quarra::CVertexStreams* streams = buffer ? buffer->VertexStreams.get() : nullptr;
        // Set 1 is drawn; a variant needs at least two more.
        const uint32_t sets = streams ? TexcoordSets(*streams) : 0;
        if (sets < 3) continue;
        // Sets are numbered from 1 here and streams from 0, hence the set - 1 below. With 4 sets
        // the random choice is 2, 3 or 4, so stream 1, 2 or 3 is copied. Stream 0 is overwritten
        // in the mesh itself, so a later call cannot bring set 1 back.
        const uint32_t set = randomise ? 2 + uint32_t(quarra::Randomizer::rand()) % (sets - 1) : 2;
        CopyTexcoords(*streams, set - 1);
    }
}

void Vehicle::setWindowMode(bool on) {
    m_windowMode = on;
    // The body mesh's closed state, as when the last door has closed.
    m_bodyDoorsOpen = false;
    ForEachMaterial(sceneNode.get(), [&](CMaterial* m) {
        const uint8_t technique = m->getBaseTechnique();
        if (technique == kNoTechnique || !std::strstr(m->getRenderer()->getName(), "CarShader")) return;
        // Moves between the two sets of passes: 8 becomes 2 when on, 2 becomes 8 when off. The
        // range tests keep a repeated call from shifting a technique already in the wanted set.
        if (on && technique >= kWindowPassSets)
            m->setTechnique(uint8_t(technique - kWindowPassSets));
        else if (!on && technique < kWindowPassSets)
            m->setTechnique(uint8_t(technique + kWindowPassSets));
    });
}

void Vehicle::ChangeCarEnvMap(bool night) {
    kzf::ProfileScope scope("change car env map");
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    if (!driver) return;
    quarra::CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
    uint16_t parameter = globals->getParameterID("ReflectionSampler");
    // The parameter is added the first time and found by name afterwards. It is global, so one
    // change reaches every material that reads it.
    if (parameter == kNoParameter)
        parameter = globals->addParameter("ReflectionSampler", quarra::ESPT_TEXTURE, quarra::ESPVT_SAMPLER2D, 1, 255);
    RefPtr<quarra::ITexture> texture = driver->getTextureManager()->getTexture(
        night ? "car_body_reflection_night.tga" : "car_body_reflection.tga");
    // If the texture cannot be had, the reflection map set before stays in place.
    if (parameter != kNoParameter && texture) globals->setParameterTexture(parameter, 0, texture.get());
}
