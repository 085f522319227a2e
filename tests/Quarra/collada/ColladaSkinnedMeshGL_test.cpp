// A writer-made skinned mesh drawn on the OpenGL ES 2 driver (Mesa) twice: skinned by a GLSL ES
// vertex shader from the bone palette and influence mask the shader technique hands it, and
// skinned on the CPU by the software technique under the built-in vertex-colour material. Both
// images agree within a pixel's rounding.
#include "ColladaMeshTestKit.h"

#include "quarra/CKzfDevice.h"
#include "quarra/collada/CColladaSkinnedMesh.h"
#include "quarra/collada/CColladaSkinnedMeshSceneNode.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CMaterialRendererManager.h"

#include "GLTestContext.h"
#include "../video/GLDriverTestKit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace meshtest;

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;

const char* const kSkinVertex = R"(attribute highp vec4 Vertex;
attribute lowp vec4 Color;
attribute mediump vec4 SkinWeights;
attribute mediump vec4 SkinIndices;
uniform highp mat4 WorldViewProjectionMatrix;
uniform highp mat4 BoneMatrices[4];
uniform mediump vec4 WeightMask;
varying lowp vec4 vColor;
void main(void)
{
    mediump vec4 w = SkinWeights * WeightMask;
    highp mat4 m = BoneMatrices[int(SkinIndices.x)] * w.x + BoneMatrices[int(SkinIndices.y)] * w.y +
                   BoneMatrices[int(SkinIndices.z)] * w.z + BoneMatrices[int(SkinIndices.w)] * w.w;
    vColor = Color;
    gl_Position = WorldViewProjectionMatrix * (m * Vertex);
}
)";

const char* const kSkinFragment = R"(varying lowp vec4 vColor;
void main(void)
{
    gl_FragColor = vColor;
}
)";

class Joint : public CEmptySceneNode {
public:
    explicit Joint(const char* scope) : CEmptySceneNode(-1), Scope(scope) {}
    const char* getScopeID() const override { return Scope.c_str(); }
    std::string Scope;
};

SParameterDesc floats(const std::string& name, uint32_t valueType, uint32_t parameterType, std::vector<float> values,
                      std::vector<uint32_t> dimensions = {1}) {
    SParameterDesc p;
    p.Name = name;
    p.ValueType = valueType;
    p.ParameterType = parameterType;
    p.Dimensions = std::move(dimensions);
    p.Value.resize(values.size() * sizeof(float));
    std::memcpy(p.Value.data(), values.data(), p.Value.size());
    return p;
}

// A strip of six quads along x, the left half on bone 0, the right half on bone 1, the middle
// column shared half and half; colours by column. Its material's shader skins it.
std::string writeStripSkin(kztest::TempDir& dir) {
    std::vector<SVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<uint8_t> bones;
    for (int c = 0; c <= 6; ++c)
        for (int r = 0; r < 2; ++r) {
            vertices.push_back(SVertex{-1.5f + 0.5f * c, r ? 0.5f : -0.5f, 0, uint8_t(40 * c), uint8_t(255 - 40 * c),
                                       uint8_t(r * 200), 255});
            // Left of the middle bone 0 alone, right of it bone 1 alone, the middle half and half.
            const float weights[2] = {c == 3 ? 0.5f : 1.0f, c == 3 ? 0.5f : 0.0f};
            const uint8_t first = c > 3 ? 1 : 0, second = c > 3 ? 0 : 1;
            bones.insert(bones.end(), {first, second, 0, 0});
            const auto* b = reinterpret_cast<const uint8_t*>(weights);
            bones.insert(bones.end(), b, b + 8);
        }
    for (uint16_t c = 0; c < 6; ++c) {
        const uint16_t a = uint16_t(2 * c);
        indices.insert(indices.end(), {a, uint16_t(a + 2), uint16_t(a + 3), a, uint16_t(a + 3), uint16_t(a + 1)});
    }
    SMeshDataDesc mesh = meshOf(vertices, {indices});
    SSkinDataDesc skin;
    skin.Source = "#strip";
    skin.Joints = {"left", "right"};
    skin.InverseBind = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    skin.Influences = 2;
    skin.VertexCount = uint32_t(vertices.size());
    skin.BoneData = bones;
    const std::string path = dir.file("skin.bdae");
    const bool saved = writeFile([&](CSceneFileWriter&, CColladaFileBuilder& b) {
                           b.addGeometry(SGeometryDesc{"strip", 0, b.writeMeshData(kResident, mesh)});
                           b.addController(SControllerDesc{0, "skin", b.writeSkinData(kResident, skin)});
                           SEffectDesc e;
                           e.Id = e.Name = "Skinned";
                           SPassDesc pass;
                           pass.VertexShader = "Skin.vsh";
                           pass.FragmentShader = "Skin.fsh";
                           SRenderState state;
                           state.RedMask = state.GreenMask = state.BlueMask = state.AlphaMask = 1;
                           pass.RenderState = renderStateBlock(state);
                           e.Sets[0].Techniques.push_back(STechniqueDesc{"skinned", {pass}});
                           std::vector<float> palette(4 * 16, 0.0f);
                           e.Sets[0].Parameters.push_back(
                               floats("BoneMatrices", ESPVT_FLOAT4X4, ESPT_BONE_MATRICES, palette, {4}));
                           e.Sets[0].Parameters.push_back(
                               floats("WeightMask", ESPVT_FLOAT4, ESPT_WEIGHT_MASK, {0, 0, 0, 0}));
                           b.addEffect(e);
                           SMaterialDesc m;
                           m.Name = "skinned";
                           m.EffectReference = "#Skinned";
                           m.EffectIndex = 0;
                           b.addMaterial(m);
                       }).save(path);
    return saved ? path : std::string();
}

// A skeleton whose left joint turns by `turn` radians about z and whose right joint moves by
// `move`.
struct Skeleton {
    Skeleton(float turn, const vector3d& move) {
        root->addChild(left.get());
        root->addChild(right.get());
        matrix4 m;
        m.setRotationScale(quaternion().fromEulerRadians(0, 0, turn), vector3d(1, 1, 1));
        left->setAbsoluteTransformation(m);
        right->setAbsoluteTransformation(matrix4::translation(move));
    }
    RefPtr<CEmptySceneNode> root{new CEmptySceneNode(-1)};
    RefPtr<Joint> left{new Joint("LEFT")};
    RefPtr<Joint> right{new Joint("Right")};
};

// The strip's file loaded on a device that draws into an offscreen screen, with a camera.
struct StripScene {
    StripScene() {
        std::ofstream(dir.file("Skin.vsh")) << kSkinVertex;
        std::ofstream(dir.file("Skin.fsh")) << kSkinFragment;
    }
    bool ready() {
        if (!screen || !screen->ok()) return false;
        device = screen->createDevice();
        driver = device->getVideoDriver();
        if (!driver || path.empty()) return false;
        if (!device->getFileSystem()->addFolderFileArchive(kztest::sourceDataDir().c_str(), false, false) ||
            !device->getFileSystem()->addFolderFileArchive((dir.path() + "/").c_str(), false, false))
            return false;
        manager = device->getSceneManager();
        db = std::make_unique<CColladaDatabase>(path.c_str());
        if (!db->isLoaded()) return false;
        camera = new CCameraSceneNode(2, vector3d(0, 0, 5), {0, 0, 0}, false);
        camera->setFOV(0.9f);
        camera->setAspectRatio(float(kWidth) / kHeight);
        camera->setNearValue(0.5f);
        camera->setFarValue(20.0f);
        manager->getRootSceneNode()->addChild(camera.get());
        manager->setActiveCamera(camera.get());
        return true;
    }
    ~StripScene() {
        if (manager) manager->clear();
        camera = nullptr;
        db.reset();
        device = nullptr;
        screen.reset();
    }
    // A mesh of the strip drawn with the material and bound to the skeleton.
    RefPtr<CColladaSkinnedMesh> makeMesh(CMaterial* material, ISceneNode* skeleton, bool wantShader) {
        RefPtr<IColladaMesh> made = db->createControllerMesh(driver, "skin", nullptr);
        RefPtr<CColladaSkinnedMesh> mesh(dynamic_cast<CColladaSkinnedMesh*>(made.get()));
        if (!mesh) return nullptr;
        mesh->setMaterial(0, material, nullptr);
        mesh->bindToDriver(driver, 1);
        mesh->setSkeletonRoot(skeleton);
        EXPECT_EQ(mesh->usesSoftwareSkinning(), !wantShader);
        mesh->setMaterial(0, material,
                          CMaterialVertexAttributeMap::allocateFromStreams(material->getRenderer(),
                                                                           *mesh->getMeshBuffer(0)->VertexStreams)
                              .get());
        return mesh;
    }
    // One frame with the mesh alone in the scene, read back. `animate` runs the scene's
    // animation step first (which marks the bones as moved).
    RefPtr<CImage> drawFrame(CColladaSkinnedMesh* mesh, bool animate) {
        RefPtr<ISceneNode> node(new CColladaSkinnedMeshSceneNode(mesh, nullptr, -1, vector3d(0, 0, 0), quaternion(),
                                                                 vector3d(1, 1, 1)));
        manager->getRootSceneNode()->addChild(node.get());
        driver->beginScene();
        driver->setColorMask(true, true, true, true);
        driver->setDepthMask(true);
        driver->setClearColor(color(0, 0, 0, 255));
        driver->clearBuffers(3);
        if (animate) manager->animate(0, 0);
        manager->drawAll(nullptr, false, true);
        driver->endScene();
        node->remove();
        CImage* shot = driver->createScreenShot();
        if (!shot) return nullptr;
        RefPtr<CImage> image(shot);
        shot->drop();
        return image;
    }

    kztest::GLTestContext& context = kztest::GLTestContext::get();
    kztest::TempDir dir;
    std::string path = writeStripSkin(dir);
    std::unique_ptr<gltest::FramebufferScreen> screen =
        context.ok() && context.makeCurrent() ? std::make_unique<gltest::FramebufferScreen>(kWidth, kHeight) : nullptr;
    RefPtr<CKzfDevice> device;
    IVideoDriver* driver = nullptr;
    CSceneManager* manager = nullptr;
    std::unique_ptr<CColladaDatabase> db;
    RefPtr<CCameraSceneNode> camera;
};

// Pixels of two images of the same size: lit in the second, and differing by more than
// rounding.
struct Comparison {
    int lit = 0;
    int differing = 0;
};

Comparison compare(const CImage& a, const CImage& b) {
    Comparison c;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* pa = static_cast<const uint8_t*>(a.getData()) + size_t(y) * a.getPitch() + 3 * x;
            const uint8_t* pb = static_cast<const uint8_t*>(b.getData()) + size_t(y) * b.getPitch() + 3 * x;
            c.lit += (pb[0] | pb[1] | pb[2]) != 0;
            bool same = true;
            for (int k = 0; k < 3; ++k) same &= std::abs(int(pa[k]) - int(pb[k])) <= 3;
            c.differing += !same;
        }
    return c;
}

} // namespace

TEST(ColladaSkinnedMeshGL, TheShaderSkinsAsTheSoftwareTechniqueDoes) {
    kztest::ScopedLogger log;
    {
        StripScene s;
        ASSERT_TRUE(s.ready()) << s.context.error();
        // The left bone turns the strip's left half up, the right bone moves the right half
        // down and towards the camera.
        Skeleton skeleton(0.3f, vector3d(0.2f, -0.3f, 0.5f));
        RefPtr<CMaterial> shaded = s.db->createMaterial(s.driver, 0u, nullptr);
        ASSERT_TRUE(shaded);
        RefPtr<CMaterial> unlit = s.driver->getMaterialRendererManager()->createBuiltInMaterial(0);
        ASSERT_TRUE(unlit);
        RefPtr<CColladaSkinnedMesh> byShaderMesh = s.makeMesh(shaded.get(), skeleton.root.get(), true);
        RefPtr<CColladaSkinnedMesh> bySoftwareMesh = s.makeMesh(unlit.get(), skeleton.root.get(), false);
        ASSERT_TRUE(byShaderMesh && bySoftwareMesh);
        RefPtr<CImage> byShader = s.drawFrame(byShaderMesh.get(), true);
        RefPtr<CImage> bySoftware = s.drawFrame(bySoftwareMesh.get(), true);
        ASSERT_TRUE(byShader && bySoftware);
        const Comparison c = compare(*byShader, *bySoftware);
        // The strip covers a good part of the image; edge pixels may round either way.
        EXPECT_GT(c.lit, kWidth * kHeight / 10);
        EXPECT_LE(c.differing, kWidth + kHeight) << "of " << c.lit << " lit pixels";
    }
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
}

TEST(ColladaSkinnedMeshGL, ShaderSkinnedMeshesDrawnInTurnEachKeepTheirOwnBones) {
    // Two characters of one strip on two skeletons, drawn A, B, A; A's bones did not move in
    // between, so it has nothing to recompute, and must still hand on its own bones, not the
    // last ones computed (B's).
    kztest::ScopedLogger log;
    {
        StripScene s;
        ASSERT_TRUE(s.ready()) << s.context.error();
        Skeleton first(0.3f, vector3d(0.2f, -0.3f, 0.5f)), second(-0.4f, vector3d(-0.3f, 0.6f, 0.0f));
        RefPtr<CMaterial> materialA = s.db->createMaterial(s.driver, 0u, nullptr);
        RefPtr<CMaterial> materialB = s.db->createMaterial(s.driver, 0u, nullptr);
        ASSERT_TRUE(materialA && materialB);
        RefPtr<CColladaSkinnedMesh> a = s.makeMesh(materialA.get(), first.root.get(), true);
        RefPtr<CColladaSkinnedMesh> b = s.makeMesh(materialB.get(), second.root.get(), true);
        ASSERT_TRUE(a && b);
        RefPtr<CImage> a1 = s.drawFrame(a.get(), false);
        RefPtr<CImage> b1 = s.drawFrame(b.get(), false);
        RefPtr<CImage> a2 = s.drawFrame(a.get(), false);
        ASSERT_TRUE(a1 && b1 && a2);
        const Comparison again = compare(*a1, *a2), other = compare(*a1, *b1);
        EXPECT_GT(again.lit, kWidth * kHeight / 10);
        EXPECT_EQ(again.differing, 0) << "A drawn after B";
        EXPECT_GT(other.differing, kWidth * kHeight / 20) << "the two skeletons pose the strip apart";
    }
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
}
