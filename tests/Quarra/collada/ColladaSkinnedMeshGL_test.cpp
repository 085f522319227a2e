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

} // namespace

TEST(ColladaSkinnedMeshGL, TheShaderSkinsAsTheSoftwareTechniqueDoes) {
    kztest::GLTestContext& context = kztest::GLTestContext::get();
    ASSERT_TRUE(context.ok()) << context.error();
    context.makeCurrent();
    kztest::ScopedLogger log;
    auto screen = std::make_unique<gltest::FramebufferScreen>(kWidth, kHeight);
    ASSERT_TRUE(screen->ok());
    RefPtr<CKzfDevice> device = screen->createDevice();
    IVideoDriver* driver = device->getVideoDriver();
    ASSERT_NE(driver, nullptr);
    kztest::TempDir dir;
    {
        std::ofstream(dir.file("Skin.vsh")) << kSkinVertex;
        std::ofstream(dir.file("Skin.fsh")) << kSkinFragment;
    }
    ASSERT_TRUE(device->getFileSystem()->addFolderFileArchive(kztest::sourceDataDir().c_str(), false, false));
    ASSERT_TRUE(device->getFileSystem()->addFolderFileArchive((dir.path() + "/").c_str(), false, false));
    CSceneManager* manager = device->getSceneManager();

    {
        // A strip of six quads along x, the left half on bone 0, the right half on bone 1, the
        // middle column shared half and half; colours by column.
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
        ASSERT_TRUE(writeFile([&](CSceneFileWriter&, CColladaFileBuilder& b) {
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
                        e.Sets[0].Parameters.push_back(floats("WeightMask", ESPVT_FLOAT4, ESPT_WEIGHT_MASK, {0, 0, 0, 0}));
                        b.addEffect(e);
                        SMaterialDesc m;
                        m.Name = "skinned";
                        m.EffectReference = "#Skinned";
                        m.EffectIndex = 0;
                        b.addMaterial(m);
                    }).save(path));
        CColladaDatabase db(path.c_str());
        ASSERT_TRUE(db.isLoaded());

        // The skeleton: the left bone turns the strip's left half up, the right bone moves the
        // right half down and towards the camera.
        RefPtr<CEmptySceneNode> skeleton(new CEmptySceneNode(-1));
        RefPtr<Joint> left(new Joint("LEFT")), right(new Joint("Right"));
        skeleton->addChild(left.get());
        skeleton->addChild(right.get());
        matrix4 turn;
        turn.setRotationScale(quaternion().fromEulerRadians(0, 0, 0.3f), vector3d(1, 1, 1));
        left->setAbsoluteTransformation(turn);
        right->setAbsoluteTransformation(matrix4::translation(vector3d(0.2f, -0.3f, 0.5f)));

        RefPtr<CMaterial> shaded = db.createMaterial(driver, 0u, nullptr);
        ASSERT_TRUE(shaded);
        RefPtr<CMaterial> unlit = driver->getMaterialRendererManager()->createBuiltInMaterial(0);
        ASSERT_TRUE(unlit);

        const vector3d eye(0, 0, 5);
        RefPtr<CCameraSceneNode> camera(new CCameraSceneNode(2, eye, {0, 0, 0}, false));
        camera->setFOV(0.9f);
        camera->setAspectRatio(float(kWidth) / kHeight);
        camera->setNearValue(0.5f);
        camera->setFarValue(20.0f);
        manager->getRootSceneNode()->addChild(camera.get());
        manager->setActiveCamera(camera.get());

        auto draw = [&](CMaterial* material, bool wantShader) -> RefPtr<CImage> {
            RefPtr<IColladaMesh> made = db.createControllerMesh(driver, "skin", nullptr);
            auto* mesh = dynamic_cast<CColladaSkinnedMesh*>(made.get());
            if (!mesh) return nullptr;
            mesh->setMaterial(0, material, nullptr);
            mesh->bindToDriver(driver, 1);
            mesh->setSkeletonRoot(skeleton.get());
            EXPECT_EQ(mesh->usesSoftwareSkinning(), !wantShader);
            mesh->setMaterial(0, material,
                              CMaterialVertexAttributeMap::allocateFromStreams(material->getRenderer(),
                                                                               *mesh->getMeshBuffer(0)->VertexStreams)
                                  .get());
            RefPtr<ISceneNode> node(new CColladaSkinnedMeshSceneNode(mesh, nullptr, -1, vector3d(0, 0, 0), quaternion(),
                                                                     vector3d(1, 1, 1)));
            manager->getRootSceneNode()->addChild(node.get());
            driver->beginScene();
            driver->setColorMask(true, true, true, true);
            driver->setDepthMask(true);
            driver->setClearColor(color(0, 0, 0, 255));
            driver->clearBuffers(3);
            manager->animate(0, 0);
            manager->drawAll(nullptr, false, true);
            driver->endScene();
            node->remove();
            CImage* shot = driver->createScreenShot();
            if (!shot) return nullptr;
            RefPtr<CImage> image(shot);
            shot->drop();
            return image;
        };
        RefPtr<CImage> byShader = draw(shaded.get(), true);
        RefPtr<CImage> bySoftware = draw(unlit.get(), false);
        ASSERT_TRUE(byShader && bySoftware);
        int lit = 0, differing = 0, shaderLit = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* a = static_cast<const uint8_t*>(byShader->getData()) + size_t(y) * byShader->getPitch() + 3 * x;
                const uint8_t* b =
                    static_cast<const uint8_t*>(bySoftware->getData()) + size_t(y) * bySoftware->getPitch() + 3 * x;
                lit += (b[0] | b[1] | b[2]) != 0;
                shaderLit += (a[0] | a[1] | a[2]) != 0;
                bool same = true;
                for (int k = 0; k < 3; ++k) same &= std::abs(int(a[k]) - int(b[k])) <= 3;
                differing += !same;
            }
        // The strip covers a good part of the image; edge pixels may round either way.
        EXPECT_GT(lit, kWidth * kHeight / 10);
        EXPECT_LE(differing, kWidth + kHeight) << "of " << lit << " lit pixels, " << shaderLit << " by the shader";
        manager->clear();
    }
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
    device = nullptr;
    screen.reset();
}
