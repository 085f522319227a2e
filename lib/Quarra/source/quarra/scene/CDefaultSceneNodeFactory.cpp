/*
 * Creates scene nodes with default settings from a four-character type code or a type name. The
 * constructor fills Types with pairs of code and name; the name overload looks up the code there
 * and passes it to the code overload, whose switch builds the node and attaches it to the parent.
 * The remaining getters read the same table, so a caller can list types by index or turn a code
 * into its name.
 */
#include "quarra/scene/CDefaultSceneNodeFactory.h"

#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CBillboardSceneNode.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CLightSceneNode.h"
#include "quarra/scene/CMeshSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CSkyBoxSceneNode.h"
#include "quarra/scene/CTerrainSceneNode.h"
#include "quarra/scene/CTextSceneNode.h"
#include "quarra/scene/GeometryCreator.h"
#include "quarra/video/IBuffer.h"

#include <cstring>

namespace quarra {

namespace {

constexpr const char* kSourceTag = "scene/CDefaultSceneNodeFactory";

// Takes exactly four characters plus the terminator, so a literal of another length does not
// compile. Being constexpr, the result can serve as a case label below.
constexpr uint32_t code(const char (&c)[5]) {
    return makeSceneNodeType(c[0], c[1], c[2], c[3]);
}

// Position, texture coordinate 0, normal and colour 0.
constexpr uint32_t kShapeAttributes = 0x60003;

RefPtr<ISceneNode> meshNode(IMesh* mesh) {
    return RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__)
                                  CMeshSceneNode(mesh, 0, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)));
}

} // namespace

// The pointer control is accepted but not kept.
CDefaultSceneNodeFactory::CDefaultSceneNodeFactory(CSceneManager* manager, IPointerControl*, IFileSystem* fileSystem)
    : Manager(manager), FileSystem(fileSystem) {
    // Row order is the index order seen through getCreateableSceneNodeType: index 0 is "cube" and
    // index 10 is "billBoard".
    const std::pair<uint32_t, const char*> rows[] = {
        {code("cube"), "cube"},  {code("sphr"), "sphere"}, {code("text"), "text"},  {code("terr"), "terrain"},
        {code("sky_"), "skyBox"}, {code("shdw"), "shadowVolume"}, {code("mesh"), "mesh"}, {code("lght"), "light"},
        {code("emty"), "empty"}, {code("cam_"), "camera"},  {code("bill"), "billBoard"},
    };
    for (const auto& [type, name] : rows) Types.emplace_back(type, EngineString(name));
}

CDefaultSceneNodeFactory::~CDefaultSceneNodeFactory() = default;

// The returned reference may be the caller's only hold on the node: without a parent it is not
// attached to the scene. A null Manager is allowed and gives a null driver to the node
// constructors and mesh builders.
RefPtr<ISceneNode> CDefaultSceneNodeFactory::addSceneNode(uint32_t type, ISceneNode* parent) {
    IVideoDriver* driver = Manager ? Manager->getVideoDriver() : nullptr;
    RefPtr<ISceneNode> node;
    switch (type) {
    case code("cam_"): {
        RefPtr<CCameraSceneNode> camera(new (0, 0, kSourceTag, __LINE__)
                                            CCameraSceneNode(-1, vector3d(0, 0, 0), vector3d(0, 0, 100), false));
        // Creating a camera has a side effect: it becomes the active camera at once, before it is
        // attached to a parent.
        if (Manager) Manager->setActiveCamera(camera.get());
        node = camera;
        break;
    }
    case code("sky_"):
        node = RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__) CSkyBoxSceneNode(
            driver, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
        break;
    case code("cube"): {
        RefPtr<CMesh> mesh;
        GeometryCreator::createCubeMesh(mesh, kShapeAttributes, driver, 1.0f, EBU_CLIENT);
        node = meshNode(mesh.get());
        break;
    }
    case code("sphr"): {
        RefPtr<CMesh> mesh;
        GeometryCreator::createSphereMesh(mesh, kShapeAttributes, driver, 5.0f, 16, 16, EBU_CLIENT);
        node = meshNode(mesh.get());
        break;
    }
    case code("mesh"):
        // Starts without a mesh, unlike the cube and sphere cases, which build one first.
        node = meshNode(nullptr);
        break;
    case code("bill"):
        node = RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__) CBillboardSceneNode(
            driver, -1, vector3d(0, 0, 0), dimension2df(0, 0), color(255, 255, 255, 255), color(255, 255, 255, 255)));
        break;
    case code("terr"):
        // Mask 4 (the second texture coordinate set): the terrain adds the first set it needs.
        node = RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__) CTerrainSceneNode(
            FileSystem.get(), -1, 4, 17, 17, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)));
        break;
    case code("lght"):
        node = RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__) CLightSceneNode());
        break;
    case code("text"):
        node = RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__) CTextSceneNode(
            -1, nullptr, Manager ? Manager->getCollisionManager() : nullptr, vector3d(0, 0, 0), L"example",
            color(255, 255, 255, 100)));
        break;
    case code("emty"):
        node = RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__) CEmptySceneNode(0));
        break;
    default:
        // Leaves before the parent is touched, so an unknown type changes nothing in the scene.
        return nullptr;
    }
    if (node && parent) parent->addChild(node.get());
    return node;
}

RefPtr<ISceneNode> CDefaultSceneNodeFactory::addSceneNode(const char* typeName, ISceneNode* parent) {
    if (!typeName) return nullptr;
    // The match is exact and case-sensitive: "cube" is found, "Cube" is not. A name without a
    // match goes on as ESNT_UNKNOWN, while a null name ends above.
    for (const auto& [type, name] : Types)
        if (std::strcmp(name.c_str(), typeName) == 0) return addSceneNode(type, parent);
    return addSceneNode(uint32_t(ESNT_UNKNOWN), parent);
}

// An index past the end gives ESNT_UNKNOWN; with the table as the constructor fills it, that
// starts at 11.
uint32_t CDefaultSceneNodeFactory::getCreateableSceneNodeType(uint32_t index) const {
    return index < Types.size() ? Types[index].first : uint32_t(ESNT_UNKNOWN);
}

// The string belongs to Types, so the pointer must not outlive the factory. Null marks the end for
// a caller counting up from 0.
const char* CDefaultSceneNodeFactory::getCreateableSceneNodeTypeName(uint32_t index) const {
    return index < Types.size() ? Types[index].second.c_str() : nullptr;
}

const char* CDefaultSceneNodeFactory::getCreateableSceneNodeTypeNameOf(uint32_t type) const {
    // Inside this loop the name code means the stored number and hides the function code() above.
    for (const auto& [code, name] : Types)
        if (code == type) return name.c_str();
    return nullptr;
}

} // namespace quarra
