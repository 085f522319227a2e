/*
 * Finds nodes in a scene tree by their UID, replaces and adjusts mesh materials, sets global
 * shader parameters, tests a segment against small convex shapes and removes game objects. The
 * functions are independent services that keep no changing state here: the video driver, device
 * profile, player and object manager are fetched at the call. The material functions share
 * FirstTextureParameter, so a renderer without a texture parameter is recognised the same way by
 * each. Both RaycastShape2D overloads only adapt their shape's storage and leave the geometry to
 * RaycastCore.
 */
#include "Game/States/SceneUtilities.h"

#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "Game/Varkon/Player.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "kzf/console/Console.h"
#include "physics/Shape.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/SSharedString.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/scene/IMesh.h"
#include "quarra/scene/IMeshSceneNode.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CMaterialVertexAttributeMap.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// A node without a UID contains nothing, so the searches can ask this of nodes that were never
// named. The match is case-sensitive, which is why FindShadowCasterMesh asks for both "Plane" and
// "plane".
bool UidContains(const quarra::ISceneNode* node, const char* text) {
    const char* uid = node->getUID();
    return uid && std::strstr(uid, text);
}

bool IsMeshNode(const quarra::ISceneNode* node) {
    // The four-character codes as their bytes in memory.
    auto code = [](const char* c) { return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
                                           uint32_t(uint8_t(c[3])) << 24; };
    // The first character sits in the lowest byte, so "daeM" is compared as 0x4D656164. The casts
    // through uint8_t keep a negative char from spreading its sign over the higher bytes.
    const uint32_t type = node->getType();
    return type == code("daeM") || type == code("daem") || type == code("daes");
}

} // namespace

quarra::ISceneNode* FindNodeByUidPart(quarra::ISceneNode* node, const char* text) {
    if (!node || !text) return nullptr;
    // The node is tested before its children, so a parent wins over its descendants, while a deep
    // match under the first child wins over the second child itself. An empty text matches the
    // first node that has a UID.
    if (UidContains(node, text)) return node;
    for (quarra::ISceneNode* child : node->getChildren())
        if (quarra::ISceneNode* found = FindNodeByUidPart(child, text)) return found;
    return nullptr;
}

quarra::ISceneNode* FindShadowCasterMesh(quarra::ISceneNode* node) {
    if (!node) return nullptr;
    // Done for each node the search reaches, parents before children, so a child is updated after
    // the node above it. The search therefore changes nodes that it then rejects, and leaves those
    // after the hit as they were.
    node->updateAbsoluteTransformation(0);
    // FindNodeByUidPart starts at the node itself, so this last condition rejects a mesh that is a
    // "shadow-mesh" as well as one that has such a node anywhere below it. A rejected mesh still
    // has its children searched.
    if (IsMeshNode(node) && !UidContains(node, "Plane") && !UidContains(node, "Jump") && !UidContains(node, "plane") &&
        !UidContains(node, "jump") && !FindNodeByUidPart(node, "shadow-mesh"))
        return node;
    for (quarra::ISceneNode* child : node->getChildren()) {
        quarra::ISceneNode* found = FindShadowCasterMesh(child);
        if (found && !UidContains(found, "shadow-mesh")) return found;
    }
    return nullptr;
}

// --- materials ---------------------------------------------------------------------------------

namespace {

// Stands for "the renderer has no such parameter"; parameter ids are compared with it before they
// are used to set a value.
constexpr uint16_t kNoParameter = 0xFFFF;

// A null renderer gives the same answer as one without a texture parameter, so callers need a
// single comparison.
uint16_t FirstTextureParameter(const quarra::CMaterialRenderer* renderer) {
    return renderer ? renderer->getParameterIDByType(quarra::ESPT_TEXTURE) : kNoParameter;
}

// The unlit material of renderer id 0: the effect of the custom scene file in its technique
// "default" (technique 0 when the renderer has no such technique).
quarra::RefPtr<quarra::CMaterial> MakeCustomUnlitMaterial(quarra::IVideoDriver* driver) {
    quarra::CColladaDatabase database(kCustomNonTexturedFile);
    if (!database.isLoaded()) {
        kzf::Println("SetNodeMaterialUnlit: cannot open %s", kCustomNonTexturedFile);
        return nullptr;
    }
    // This reference ends with the function; the caller gets the renderer back through the
    // material's getRenderer().
    quarra::RefPtr<quarra::CMaterialRenderer> renderer = database.createMaterialFromEffect(driver, kCustomUnlitEffect);
    if (!renderer) return nullptr;
    uint8_t technique = renderer->getTechniqueID("default");
    if (technique == 255) technique = 0;
    quarra::RefPtr<quarra::CMaterial> material = quarra::CMaterial::allocate(renderer.get());
    if (material) material->setTechnique(technique);
    return material;
}

} // namespace

void SetNodeMaterialUnlit(quarra::IMeshSceneNode* node, uint32_t slot, uint32_t rendererId) {
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    quarra::RefPtr<quarra::IMesh> mesh = node ? node->getMesh() : nullptr;
    // Every early return lies before the setMaterial call at the end, so a failure on the way
    // leaves the slot with its old material. The slot is unsigned and needs only the upper bound.
    if (!mesh || !driver || slot >= mesh->getMeshBufferCount()) return;
    quarra::RefPtr<quarra::CMaterial> material;
    if (rendererId == 0) {
        material = MakeCustomUnlitMaterial(driver);
    } else if (quarra::CMaterialRendererManager* renderers = driver->getMaterialRendererManager()) {
        // Ids of 0xFFFF and above are refused before the cast to 16 bits, which would otherwise
        // turn 0x10001 into the valid-looking id 1. They go on as ids without a renderer.
        quarra::RefPtr<quarra::CMaterialRenderer> renderer =
            rendererId < 0xFFFF ? renderers->getMaterialRenderer(uint16_t(rendererId)) : nullptr;
        // An id without a renderer takes the default one: unlit, coloured by the vertices.
        if (!renderer) renderer = renderers->getBuiltInRenderer(0);
        if (renderer) material = quarra::CMaterial::allocate(renderer.get());
    }
    if (!material) return;
    quarra::CMaterialRenderer* renderer = material->getRenderer();
    // The texture has to be read here, while the slot still holds the old material. The two
    // parameter ids are looked up separately because the same texture may have a different id in
    // each renderer.
    if (quarra::RefPtr<quarra::CMaterial> old = mesh->getMaterial(slot)) {
        const uint16_t from = FirstTextureParameter(old->getRenderer());
        const uint16_t to = FirstTextureParameter(renderer);
        if (from != kNoParameter && to != kNoParameter) material->setParameterTexture(to, 0, old->getParameterTexture(from, 0).get());
    }
    // The plain colour parameter is preferred and the diffuse one is only the fallback. A renderer
    // with neither keeps the colours its material was allocated with.
    uint16_t colour = renderer->getParameterIDByType(quarra::ESPT_COLOR);
    if (colour == kNoParameter) colour = renderer->getParameterIDByType(quarra::ESPT_DIFFUSE_COLOR);
    if (colour != kNoParameter) {
        material->setParameterCvtColor(colour, 0, quarra::color(255, 255, 255, 255));
    }
    // The map is made for the new renderer, since the old material's map belonged to another one.
    // It stays null when the buffer or its streams are null, and the material is then set with a
    // null map.
    quarra::RefPtr<quarra::CMaterialVertexAttributeMap> map;
    quarra::RefPtr<quarra::CMeshBuffer> buffer = mesh->getMeshBuffer(slot);
    if (buffer && buffer->VertexStreams) map = quarra::CMaterialVertexAttributeMap::allocateFromStreams(renderer, *buffer->VertexStreams);
    mesh->setMaterial(slot, material.get(), map.get());
}

void SetMaterialTexture(quarra::CMaterial* material, quarra::ITexture* texture) {
    if (!material) return;
    // Only the first texture parameter is written, at index 0; a null texture is passed on as it
    // is.
    const uint16_t parameter = FirstTextureParameter(material->getRenderer());
    if (parameter != kNoParameter) material->setParameterTexture(parameter, 0, texture);
}

uint16_t GetOrCreateTextureRenderer(const char* name, int32_t kind) {
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    quarra::CMaterialRendererManager* renderers = driver ? driver->getMaterialRendererManager() : nullptr;
    if (!renderers || !name) return quarra::CMaterialRendererManager::INVALID_ID;
    // The name alone identifies a renderer: a second call with the same name returns the first
    // one's id, and kind then has no influence.
    const uint16_t existing = renderers->getMaterialRendererID(name);
    if (existing != quarra::CMaterialRendererManager::INVALID_ID) return existing;
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    char technique[15];
    // sizeof counts the terminating zero, so the subtraction leaves the 62 digits and letters to
    // draw from. Each new renderer takes 14 numbers from the program's shared rand() sequence; a
    // name already registered takes none.
    for (int i = 0; i < 14; ++i) technique[i] = kAlphabet[std::rand() % (sizeof kAlphabet - 1)];
    technique[14] = '\0';
    // The build's parameters exist only while the renderer is under construction on this thread.
    const bool building = renderers->beginMaterialRenderer(name, 1) != 0;
    // The technique is opened, given its pass and closed before the texture parameter is added.
    // The end call below runs whether or not the build began, and its result is the id returned.
    if (building) {
        renderers->beginTechnique(technique, 1);
        renderers->addPinkWireframePass();
        renderers->endTechnique(false, 0);
        if (kind == 20 || kind == 21 || kind == 22 || kind == 25 || kind == 26)
            renderers->addMaterialParameter(quarra::SSharedString("texture"), quarra::ESPT_TEXTURE, quarra::ESPVT_SAMPLER2D, 1, false);
    }
    return renderers->endMaterialRenderer();
}

void SetSceneObjectAlpha(quarra::ISceneNode* node, const char* materialName, float alpha) {
    while (node && node->getType() != quarra::CRootSceneNode::kType) node = node->getParent();
    if (!node || !materialName) return;
    // The cast relies on the loop above, which stops only at a node whose type is the root scene
    // node's, or at null.
    quarra::RefPtr<quarra::CMaterial> material = static_cast<quarra::CRootSceneNode*>(node)->findMaterial(materialName);
    if (!material) return;
    material->setParameterFloat(material->getRenderer()->getParameterID("Object_Alpha"), 0, alpha);
}

bool IsAndroidPlatform() {
    const PerformanceProfile* profile = GetPerformanceProfile();
    // A case-sensitive search for a part of the text, so a longer platform text that contains the
    // word counts too. Without a profile both platform questions answer false.
    return profile && profile->platform.find("android") != std::string::npos;
}

bool IsIosPlatform() {
    const PerformanceProfile* profile = GetPerformanceProfile();
    return profile && profile->platform.find("ios") != std::string::npos;
}

void SetCubeMapParameters(const CubeMapSettings& settings) {
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    quarra::CGlobalMaterialParameterManager* globals = driver ? driver->getGlobalMaterialParameterManager() : nullptr;
    if (!globals) return;
    auto setColour = [globals](const char* name, uint32_t argb) {
        const uint16_t id = globals->getParameterID(name);
        if (id == quarra::CGlobalMaterialParameterManager::INVALID_ID) return;
        // The alpha is the top byte: 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128 / 255,
        // about 0.502.
        const float r = float((argb >> 16) & 0xFF) / 255.0f, g = float((argb >> 8) & 0xFF) / 255.0f, b = float(argb & 0xFF) / 255.0f,
                    a = float(argb >> 24) / 255.0f;
        // Declared as a colour or as four floats.
        if (!globals->setParameterColorf(id, 0, quarra::colorf(r, g, b, a)))
            globals->setParameterFloat4(id, 0, quarra::TVector4<float>(r, g, b, a));
    };
    auto setFloat = [globals](const char* name, float value) {
        const uint16_t id = globals->getParameterID(name);
        if (id != quarra::CGlobalMaterialParameterManager::INVALID_ID) globals->setParameterFloat(id, 0, value);
    };
    setColour("cubeMapMinRef", settings.minReflection);
    setColour("cubeMapMaxRef", settings.maxReflection);
    setFloat("cubeMapFresnelPower", settings.fresnelPower);
    setFloat("cubeMapGlareFactor", settings.glareFactor);
}

namespace {

// The segment test over any vertex and normal storage: vertex(i) and normalOf(i) give x and y.
template <class Vertex, class Normal>
int32_t RaycastCore(int32_t count, Vertex vertex, Normal normalOf, const Segment2D& segment, float& fraction, float normal[2],
                    float c, float s) {
    // The segment and the vertices are already in the same frame, so the test itself uses no
    // rotation; c and s only turn the resulting normal. On a miss, fraction and normal are left
    // untouched.
    const float dx = segment.p2[0] - segment.p1[0], dy = segment.p2[1] - segment.p1[1];
    // Turns the normal by the angle whose cosine and sine are c and s: with c = 0 and s = 1 the
    // normal (1, 0) becomes (0, 1).
    auto writeNormal = [&](int32_t edge) {
        const auto n = normalOf(edge);
        normal[0] = c * n[0] - s * n[1];
        normal[1] = s * n[0] + c * n[1];
    };
    if (count == 2) {
        // p1 + t d = v0 + u e, both parameters within [0, 1].
        const auto v0 = vertex(0), v1 = vertex(1);
        const float ex = v1[0] - v0[0], ey = v1[1] - v0[1];
        // The cross product of the two directions. Zero means that they are parallel or that one
        // has no length; this counts as a miss, even when they overlap, and avoids the division by
        // zero below.
        const float denominator = dx * ey - dy * ex;
        if (denominator == 0.0f) return -1;
        const float wx = v0[0] - segment.p1[0], wy = v0[1] - segment.p1[1];
        // For a segment from (0, -1) to (0, 1) and an edge from (-1, 0) to (1, 0) the denominator
        // is -4, w is (-1, 1), and t and u are both -2 / -4 = 0.5: the two cross in their middles.
        const float t = (wx * ey - wy * ex) / denominator;
        const float u = (wx * dy - wy * dx) / denominator;
        if (t < 0.0f || t > 1.0f || u < 0.0f || u > 1.0f) return -1;
        fraction = t;
        // The stored normal is used whichever side the segment comes from; it is not flipped
        // towards p1.
        writeNormal(0);
        return 0;
    }
    // Only two to four vertices are stored; other counts would read past the arrays.
    if (count < 3 || count > 4) return -1;
    // Clip the segment's parameter range by each edge's half plane.
    float lower = 0.0f, upper = 1.0f;
    int32_t entering = -1;
    // The comparisons are strict, so when the segment enters exactly through a corner, the edge
    // with the lower index is the one reported.
    for (int32_t i = 0; i < count; ++i) {
        const auto n = normalOf(i), v = vertex(i);
        // The numerator is negative when p1 lies outside this edge, and the denominator is
        // negative when the segment heads inwards. For a square from -1 to 1 and a segment from
        // (-3, 0) to (1, 0), the left edge gives -2 / -4, so lower becomes 0.5, the point x = -1.
        const float numerator = n[0] * (v[0] - segment.p1[0]) + n[1] * (v[1] - segment.p1[1]);
        const float denominator = n[0] * dx + n[1] * dy;
        // The segment runs along the edge: outside it can never enter, inside the edge sets no
        // limit.
        if (denominator == 0.0f) {
            if (numerator < 0.0f) return -1;
        } else if (denominator < 0.0f && numerator < lower * denominator) {
            // The condition compares products so that a division is made only when the bound
            // moves. Multiplying by the negative denominator turns the inequality round, so it
            // reads "this entry lies later than lower".
            lower = numerator / denominator;
            entering = i;
        } else if (denominator > 0.0f && numerator < upper * denominator) {
            upper = numerator / denominator;
        }
        if (upper < lower) return -1;
    }
    // No edge raised the lower bound above 0, as happens when p1 lies inside the shape or exactly
    // on the edge it would enter by.
    if (entering < 0) return -1;
    fraction = lower;
    writeNormal(entering);
    return entering;
}

// Gives both shapes' points the same [0] and [1] access, by value, so that RaycastCore needs to
// know neither storage.
struct Pair {
    float xy[2];
    float operator[](int i) const { return xy[i]; }
};

} // namespace

int32_t RaycastShape2D(const Shape2D& shape, const Segment2D& segment, float& fraction, float normal[2],
                       const Rotation2D& transform) {
    return RaycastCore(
        shape.count, [&](int32_t i) { return Pair{{shape.vertices[i][0], shape.vertices[i][1]}}; },
        [&](int32_t i) { return Pair{{shape.normals[i][0], shape.normals[i][1]}}; }, segment, fraction, normal, transform.c,
        transform.s);
}

// The first column of a rotation matrix is (cos, sin), so it alone supplies c and s.
int32_t RaycastShape2D(const ph::phPolygonShape& shape, const Segment2D& segment, float& fraction, float normal[2],
                       const ph::Mat22& rotation) {
    return RaycastCore(
        shape.vertexCount, [&](int32_t i) { return Pair{{shape.vertices[i].x, shape.vertices[i].y}}; },
        [&](int32_t i) { return Pair{{shape.normals[i].x, shape.normals[i].y}}; }, segment, fraction, normal, rotation.col1.x,
        rotation.col1.y);
}

void RemoveGameObject(LevelObject* object) {
    GameObjectManager::GetInstance()->DestroyObject(object, false);
}

void DestroyObjectsOfType(int32_t kind) {
    GameObjectManager* manager = GameObjectManager::GetInstance();
    const PlayerStandIn* player = Player::GetInstance();
    for (LevelObject* object = manager->lists[0].first; object;) {
        const bool held = player->holdsObject(object);
        // The mask depends on how the object is known: with the flag 0x0080 alone an unnamed
        // object is removed and a named or aliased one stays, while 0x0800 lets both go.
        const uint32_t wanted = object->IsNamedOrAliased() ? 0x0800u : 0x0010u | 0x0080u | 0x0800u;
        if (!held && object->GetKind() == kind && (object->flags & wanted) != 0) {
            // The walk goes on from the object the removal hands back.
            object = manager->DestroyObject(object, false);
        } else {
            object = object->next;
        }
    }
}
