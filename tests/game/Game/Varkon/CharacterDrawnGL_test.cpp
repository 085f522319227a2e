// A pooled character of a writer-made model, bound and posed by its animator, drawn by the
// OpenGL ES 2 driver on headless Mesa, against the picture of the same pose made apart from the
// engine: the library's keys evaluated with GLM, the parts skinned on the CPU and rasterised by
// the reference rasteriser of the generated city (tools/mesh_reference.py).
#include "AnimatorKit.h"
#include "CharacterPoolKit.h"
#include "GlmPose.h"

#include "Core/PerformanceProfile.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterAppearance.h"
#include "Game/Varkon/CharacterPool.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/app/HeadlessShell.h"

#include "quarra/CKzfDevice.h"
#include "quarra/collada/CColladaModularSkinnedMesh.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CMaterialVertexAttributeMap.h"
#include "quarra/video/IVideoDriver.h"

#include "GLTestContext.h"
#include "RecordingLogger.h"

#include "../../GLApplication.h"
#include "../../PictureKit.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One size serves the offscreen target, its depth buffer, the shell, the application and the
// reference view. Compare indexes both pictures with the same x and y, so they must not differ in
// size.
constexpr int kWidth = 96;
constexpr int kHeight = 128;
// The engine's camera and the reference view both take these numbers. Changing them in one place
// only would shift every edge and break the comparison.
constexpr float kFov = 0.9f, kNear = 10.0f, kFar = 2000.0f;
// Compare finds the background by exact equality with this colour, so it must stay different from
// the white the character is drawn in.
const quarra::color kClear(120, 160, 220, 255);

// The model's parts: one square each, centred on its bone, so that every limb shows the pose.
const std::vector<animlib::ModelPartGroup>& Parts() {
    // The same list goes into the saved model files and into Skin, so both pictures come from the
    // same geometry. The last two values are the height above the bone, here 0, and half the side:
    // the torso spans -14 to 14 both ways.
    static const std::vector<animlib::ModelPartGroup> parts = {
        {"head", {"#head_bare"}, "Bip01_Head-node", 0, 9},
        {"torso", {"#torso_shirt"}, "Bip01_Spine1-node", 0, 14},
        {"pelvis", {"#legs_jeans"}, "Bip01_Pelvis-node", 0, 12},
        {"left_arm", {"#arm_left"}, "Bip01_L_Forearm-node", 0, 8},
        {"right_arm", {"#arm_right"}, "Bip01_R_Forearm-node", 0, 8},
        {"left_leg", {"#leg_left"}, "Bip01_L_Calf-node", 0, 10},
        {"right_leg", {"#leg_right"}, "Bip01_R_Calf-node", 0, 10},
    };
    return parts;
}

using gametest::Picture;
using gametest::ReadPpm;

// Pixels that differ by more than rounding, and pixels other than the clear colour in `b`.
struct Difference {
    // The two counts are independent: a stray engine pixel over the reference's background adds to
    // `differing` but not to `covered`.
    int differing = 0, covered = 0;
};
// Walks the size of `a` and reads `b` at the same places, so `b` must be at least as large. Call
// it with the engine's picture first and the reference second, since coverage is measured on `b`
// alone.
Difference Compare(const Picture& a, const Picture& b) {
    Difference d;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            bool same = true, clear = true;
            const uint8_t clearRgb[3] = {kClear.R, kClear.G, kClear.B};
            for (int c = 0; c < 3; ++c) {
                // A channel may be off by up to 8: 255 against 247 is still the same, 255 against
                // 246 is not. One channel beyond that makes the whole pixel differ.
                same &= std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])) <= 8;
                clear &= b.at(x, y)[c] == clearRgb[c];
            }
            d.differing += !same;
            d.covered += !clear;
        }
    return d;
}

class CharacterDrawnGL : public ::testing::Test {
protected:
    // The order matters: the context is made current before any GL call, the framebuffer is
    // complete before the shell reports it, and the application exists before libraries are
    // loaded. The model files go into the bundle before the test builds the pool.
    void SetUp() override {
        kztest::GLTestContext& gl = kztest::GLTestContext::get();
        ASSERT_TRUE(gl.ok()) << gl.error();
        ASSERT_TRUE(gl.makeCurrent());
        target_ = std::make_unique<kztest::GLOffscreenTarget>(kWidth, kHeight);
        target_->bind();
        // The depth buffer is attached here by the fixture and kept in depth_, so TearDown has to
        // delete it separately from the target.
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kWidth, kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        shell_.framebuffer = int(target_->framebuffer());
        kzf::AppPlatform::Get()->SetShell(&shell_);

        // The bundle: the engine's shader set beside the generated files.
        const std::string data = gametest::AbsoluteDataFolder();
        ASSERT_FALSE(data.empty());
        // The directory must exist first, because ln with several sources needs a directory as its
        // last argument. The && makes a failed mkdir show up as a non-zero status.
        ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(bundle()) + " " + kztest::shellQuote(documents()) +
                              " && ln -s " + kztest::shellQuote(data + "/glsl.config") + " " +
                              kztest::shellQuote(data + "/GLSL") + " " + kztest::shellQuote(bundle())),
                  0);
        // With a null second argument realpath allocates the result, so it is checked, copied into
        // tools_ and then freed.
        char* tools = realpath((kztest::sourceDir() + "/tools").c_str(), nullptr);
        ASSERT_NE(tools, nullptr);
        tools_ = tools;
        std::free(tools);

        // These tables and the manager are shared by the whole process, so whatever an earlier
        // test left is dropped before the new application is built.
        ReleaseCharacterModels();
        ReleaseCharacterModelTableAtExit();
        AnimationManager::destroy();
        app_ = std::make_unique<gametest::GLApplication>(bundle(), documents(), kWidth, kHeight);
        ASSERT_NE(Application::GetVideoDriver(), nullptr);
        files_ = std::make_unique<DataFileSystem>();
        ASSERT_TRUE(gametest::RunTool("animation_tables.py", "write " + kztest::shellQuote(bundle()) + " -",
                                      animatorkit::TablesJson()));
        // Each of the two libraries is generated, saved under the file name for its kind, read
        // back through the engine's own loader and registered. The engine therefore poses from the
        // file, while the reference later uses the generated library directly.
        for (int kind = 0; kind < 2; ++kind) {
            const std::string path = bundle() + "/" + animlib::characterLibraryFileName(kind);
            std::string error;
            ASSERT_TRUE(animlib::saveLibrary(animlib::makeCharacterLibrary(kind), path, &error)) << error;
            quarra::CColladaDatabase library(path.c_str());
            ASSERT_TRUE(library.isLoaded());
            SceneAnimationSet::SetLibrary(kind, library);
        }
        const CharacterModelEntry* table = GetCharacterModelTable();
        // Only the first three rows of the table get a model file, each written under the name the
        // table gives it.
        for (int row = 0; row < 3; ++row) {
            std::string error;
            ASSERT_TRUE(animlib::saveModelFile(poolkit::ModelNodes(row), bundle() + "/" + table[row].file, &error, Parts()))
                << error;
        }
        PerformanceProfile* profile = GetPerformanceProfile();
        saved_ = *profile;
        // Minimum and maximum are set equal, which leaves no range to choose from: one male
        // pedestrian and no female ones.
        profile->maxMalePedestrianPreloadedInstances = 1;
        profile->minMalePedestrianPreloadedInstances = 1;
        profile->maxFemalePedestrianPreloadedInstances = 0;
        profile->minFemalePedestrianPreloadedInstances = 0;
    }
    // Runs even when an assertion stops SetUp, hence the tests on camera_ and depth_. Scene
    // objects and models go before the application, and the GL objects after it.
    void TearDown() override {
        if (camera_) camera_->remove();
        camera_ = nullptr;
        ReleaseCharacterModels();
        ReleaseCharacterModelTableAtExit();
        SceneAnimationSet::ReleaseSharedTemplates();
        AnimationManager::destroy();
        *GetPerformanceProfile() = saved_;
        files_.reset();
        app_.reset();
        if (depth_) glDeleteRenderbuffers(1, &depth_);
        target_.reset();
        kztest::resetGLBindings();
        // The platform was given the address of a fixture member, which must not remain registered
        // once the fixture is destroyed.
        kzf::AppPlatform::Get()->SetShell(nullptr);
    }

    // The scene drawn from the eye towards the target.
    Picture Draw(const glm::vec3& eye, const glm::vec3& at) {
        quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
        // The camera is created on the first call and reused afterwards. The setters below run
        // every time, so a later call with another eye or target takes effect.
        if (!camera_) {
            camera_ = new quarra::CCameraSceneNode(-1, {eye.x, eye.y, eye.z}, {at.x, at.y, at.z}, false);
            scene->getRootSceneNode()->addChild(camera_.get());
        }
        camera_->setPosition({eye.x, eye.y, eye.z});
        camera_->setTarget({at.x, at.y, at.z});
        // Z is up here as in the reference's view, which writes "up" as [0, 0, 1].
        camera_->setUpVector({0, 0, 1});
        camera_->setFOV(kFov);
        camera_->setAspectRatio(float(kWidth) / kHeight);
        camera_->setNearValue(kNear);
        camera_->setFarValue(kFar);
        scene->setActiveCamera(camera_.get());
        quarra::IVideoDriver* driver = Application::GetVideoDriver();
        target_->bind();
        driver->beginScene();
        // GL clears obey the colour and depth write masks, so both are opened before clearing. A
        // mask left closed by earlier drawing would keep old contents in the target.
        driver->setColorMask(true, true, true, true);
        driver->setDepthMask(true);
        driver->setClearColor(kClear);
        driver->clearBuffers(3);
        scene->animate(0, 0);
        scene->drawAll(nullptr, false, true);
        driver->endScene();
        const std::vector<uint8_t> rgba = target_->readPixels();
        Picture p;
        p.width = kWidth;
        p.height = kHeight;
        p.rgb.resize(size_t(kWidth) * kHeight * 3);
        // GL returns the bottom row first while Picture starts at the top, so rows are flipped:
        // row 0 is taken from row 127. The fourth byte of each pixel, alpha, is dropped.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    p.rgb[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)] =
                        rgba[(size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4 + size_t(c)];
        return p;
    }

    // The reference rasteriser's picture of world-space triangles of one colour.
    bool Reference(const glm::vec3& eye, const glm::vec3& at, const std::vector<glm::vec3>& corners,
                   const quarra::color& colour, Picture& out) {
        // Writes the view and triangles as JSON, runs the script on that file and reads back the
        // PPM it produces. Corners must already be in world space, since no model matrix is
        // passed.
        std::ostringstream view;
        auto vec = [&view](const glm::vec3& v) { view << "[" << v.x << ", " << v.y << ", " << v.z << "]"; };
        view << R"({"eye": )";
        vec(eye);
        view << R"(, "target": )";
        vec(at);
        // Culling is off, so the winding of the squares and the side they are seen from do not
        // matter.
        view << R"(, "up": [0, 0, 1], "fov": )" << kFov << R"(, "near": )" << kNear << R"(, "far": )" << kFar
             << R"(, "width": )" << kWidth << R"(, "height": )" << kHeight << R"(, "clear": [)" << int(kClear.R) << ", "
             << int(kClear.G) << ", " << int(kClear.B) << R"(], "cull": false, "triangles": [)";
        // Takes corners three at a time, so their number must be a multiple of 3. Each is written
        // as x, y, z followed by the colour's red, green and blue.
        for (size_t i = 0; i < corners.size(); i += 3) {
            view << (i ? ", [" : "[");
            for (size_t k = 0; k < 3; ++k) {
                const glm::vec3& c = corners[i + k];
                view << (k ? ", [" : "[") << c.x << ", " << c.y << ", " << c.z << ", " << int(colour.R) << ", "
                     << int(colour.G) << ", " << int(colour.B) << "]";
            }
            view << "]";
        }
        view << "]}";
        const std::string json = folders_.file("view.json"), ppm = folders_.file("reference.ppm");
        if (!kztest::writeFile(json, view.str())) return false;
        const int status = kztest::run(std::string(kztest::python3()) + " " +
                                       kztest::shellQuote(tools_ + "/mesh_reference.py") + " " +
                                       kztest::shellQuote(json) + " " + kztest::shellQuote(ppm));
        // The picture is read only if the script exited with 0, and a failed read also returns
        // false.
        return status == 0 && ReadPpm(ppm, out);
    }

    std::string bundle() const { return folders_.file("bundle"); }
    std::string documents() const { return folders_.file("Documents"); }

    kztest::TempDir folders_;
    std::string tools_;
    gametest::OneScreenShell shell_{kWidth, kHeight};
    std::unique_ptr<kztest::GLOffscreenTarget> target_;
    GLuint depth_ = 0;
    std::unique_ptr<gametest::GLApplication> app_;
    std::unique_ptr<DataFileSystem> files_;
    PerformanceProfile saved_;
    quarra::RefPtr<quarra::CCameraSceneNode> camera_;
};

// The parts' squares skinned by the bones' world matrices, as triangles.
std::vector<glm::vec3> Skin(const animlib::Library& library, const std::vector<glm::mat4>& world) {
    // Every square follows exactly one bone, so a single matrix per part is enough and no weights
    // are blended.
    std::vector<glm::vec3> out;
    for (const animlib::ModelPartGroup& part : Parts()) {
        size_t bone = 0;
        while (bone < library.Bones.size() && library.Bones[bone].Id != part.Bone) ++bone;
        // A part whose bone is not in the library is left out of the result instead of stopping
        // the test.
        if (bone == library.Bones.size()) continue;
        const float h = part.Half, z = part.Height;
        // The square lies in the bone's xz plane at y = 0. The fourth component is 1 so that the
        // matrix's translation applies.
        const glm::vec4 square[4] = {{-h, 0, z - h, 1}, {h, 0, z - h, 1}, {h, 0, z + h, 1}, {-h, 0, z + h, 1}};
        // Two triangles share the diagonal from corner 0 to corner 2, giving six corners a part,
        // or 42 when all seven bones are found.
        for (int i : {0, 1, 2, 0, 2, 3}) out.push_back(glm::vec3(world[bone] * square[i]));
    }
    return out;
}

TEST_F(CharacterDrawnGL, APooledCharacterPosedByItsAnimatorMatchesTheReference) {
    // Created before the pool is built, so that messages logged while building it are also checked
    // at the end.
    kztest::ScopedLogger log;
    buildCharacterPool();
    quarra::RefPtr<quarra::ISceneNode> node = GrabCharacterNode("char_cop");
    ASSERT_TRUE(node);
    ASSERT_NE(findHandedInstance(node.get()), nullptr);

    Character c(false);
    c.sceneNode = node;
    c.bindAnimation(c.m_animator.m_binding, node.get(), false);
    ASSERT_TRUE(c.m_animator.isBound());
    const AnimationSet* set = AnimationManager::GetInstance()->getSet(0);
    ASSERT_NE(set, nullptr);
    c.m_animator.m_set = *set;

    // The character stands turned in the world; its model draws through its file's material
    // (a pooled pedestrian has no other: without it the character was not drawn).
    const glm::vec3 place(40.0f, -25.0f, 3.0f);
    const float yaw = 0.5f;
    // The same place and yaw build `placed` below for the reference. Both must change together or
    // the pictures no longer overlap.
    node->setPosition({place.x, place.y, place.z});
    node->setRotation(quarra::quaternion().fromEulerRadians(0.0f, 0.0f, yaw));
    Application::GetDevice()->getSceneManager()->getRootSceneNode()->addChild(node.get());
    quarra::CColladaModularSkinnedMeshSceneNode* meshNode = findMeshNode(node.get());
    ASSERT_NE(meshNode, nullptr);
    quarra::CColladaModularSkinnedMesh* mesh = meshNode->getModularMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_GT(mesh->getMeshBufferCount(), 0u);
    // Checked buffer by buffer, so a missing material or renderer is reported with its index
    // instead of only as a wrong picture.
    for (uint32_t i = 0; i < mesh->getMeshBufferCount(); ++i) {
        SCOPED_TRACE(i);
        const quarra::RefPtr<quarra::CMaterial> material = mesh->getMaterial(i);
        ASSERT_TRUE(material);
        ASSERT_NE(material->getRenderer(), nullptr);
        EXPECT_STREQ(material->getName(), animlib::kCharacterMaterial);
    }

    // Running for 200 ms, with no blend from the pose before.
    ASSERT_NE(c.setAnimation(Anim::Run, 1.0f, 0, &Character::onAnimationEnd, true), 0);
    // Twelve steps of 16 make 192, and the reference is evaluated at the clip's start plus that
    // same 16 * frames. The engine gets there in steps, the reference in one evaluation.
    const int frames = 12;
    for (int i = 0; i < frames; ++i) c.m_animator.animate(16);

    const animlib::Library library = animlib::makeCharacterLibrary(0);
    const glmpose::Reference reference(library);
    // Translation times rotation turns the model about its own origin first and then moves it. The
    // reverse order would swing it around the world's origin.
    const glm::mat4 placed = glm::rotate(glm::translate(glm::mat4(1.0f), place), yaw, glm::vec3(0, 0, 1));
    const std::vector<glm::vec3> posed =
        Skin(library, reference.world(reference.clip(animlib::kRun, float(library.Clips[animlib::kRun].Start + 16 * frames)), placed));
    // The bounds of the posed corners give the point to look at, so the view is centred on the
    // pose itself.
    glm::vec3 low = posed[0], high = posed[0];
    for (const glm::vec3& v : posed) {
        low = glm::min(low, v);
        high = glm::max(high, v);
    }
    // In front of the character (its model faces its negative y axis), a little to one side.
    const glm::vec3 at = 0.5f * (low + high),
                    eye = at + 240.0f * glm::vec3(std::sin(yaw + 0.2f), -std::cos(yaw + 0.2f), 0.0f) + glm::vec3(0, 0, 30);

    // With a yaw of 0.5 the eye stands about (155, -184, 30) from the target, roughly 242 away and
    // well between the near and far planes.
    const Picture drawn = Draw(eye, at);
    // The character material draws white.
    Picture want, rest;
    ASSERT_TRUE(Reference(eye, at, posed, quarra::color(255, 255, 255, 255), want));
    gametest::KeepPicture(drawn, "character_engine");
    gametest::KeepPicture(want, "character_reference");
    const Difference d = Compare(drawn, want);
    std::printf("posed: %d of %d covered pixels differ\n", d.differing, d.covered);
    // 96 * 128 / 25 is 491 in whole numbers, so at least 492 pixels must be covered. Without this,
    // two empty pictures would pass the next check with 0 <= 0.
    EXPECT_GT(d.covered, kWidth * kHeight / 25);
    // Edges may round either way.
    EXPECT_LE(d.differing, d.covered / 8);

    // The same parts at the skeleton's rest pose differ: the check sees the pose.
    glmpose::Pose still;
    // GLM's quaternion constructor takes w first, so 1, 0, 0, 0 is no rotation. Each bone keeps
    // only its rest offset.
    for (const animlib::Bone& b : library.Bones) {
        still.positions.emplace_back(b.Rest[0], b.Rest[1], b.Rest[2]);
        still.rotations.emplace_back(1.0f, 0.0f, 0.0f, 0.0f);
    }
    // Eye, target and placement are unchanged, so only the pose separates this picture from the
    // one before.
    ASSERT_TRUE(Reference(eye, at, Skin(library, reference.world(still, placed)), quarra::color(255, 255, 255, 255), rest));
    // The limit grows with the error already measured: 0 differing pixels above require at least
    // 21 here, and 10 require at least 51.
    EXPECT_GT(Compare(drawn, rest).differing, 3 * d.differing + 20);

    // The pool's rows of the story characters have no files here.
    for (const auto& line : log->lines())
        if (line.level >= 2 && line.text.find("cannot load char_ingame_story") == std::string::npos) ADD_FAILURE() << line.text;
    // The node leaves the scene and the character lets go of its binding and pointer before the
    // root is handed back to the pool. The local `node` still holds a reference, which keeps the
    // last call's argument valid.
    node->remove();
    c.m_animator.setBinding(SkeletonBinding());
    c.sceneNode = nullptr;
    ReleaseCharacterRoot(node.get());
}

} // namespace
