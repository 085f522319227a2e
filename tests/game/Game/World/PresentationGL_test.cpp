// A headless GL frame (SDL offscreen, Mesa): an object whose _lod0 and _lod1 meshes fill the
// target in different colours, drawn with the camera near and then far; the pixel read back
// shows the group the object chose.
#include "PresentationKit.h"

#include "GLTestContext.h"

using namespace presenttest;
using quarra::ISceneNode;
using quarra::vector3d;

namespace {

// A mesh that fills the bound target with its colour when drawn.
class ColourMesh : public PartNode {
public:
    ColourMesh(const char* name, float r, float g, float b) : PartNode(name, kMeshNodeTypes[1]), r_(r), g_(g), b_(b) {}
    void render(uint32_t) override {
        glClearColor(r_, g_, b_, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

private:
    float r_, g_, b_;
};

// The frame: every mesh whose node and ancestors are shown is drawn, in walk order.
void DrawShown(ISceneNode* node) {
    if (!node->isVisible()) return;
    for (uint32_t type : kMeshNodeTypes)
        if (node->getType() == type) node->render(0);
    for (ISceneNode* child : node->getChildren()) DrawShown(child);
}

} // namespace

TEST_F(Presentation, TheDrawnFrameShowsTheChosenGroup) {
    kztest::GLTestContext& gl = kztest::GLTestContext::get();
    ASSERT_TRUE(gl.ok()) << gl.error();
    ASSERT_TRUE(gl.makeCurrent());
    kztest::GLOffscreenTarget target(16, 16);
    ASSERT_TRUE(target.ok());

    manager->lodClasses.assign(2, LodClass());
    manager->lodClasses[1].switchDistances = {30, 1000};
    auto* o = new LevelObject(true);
    o->sceneNode = quarra::RefPtr<ISceneNode>(new LoadedModelNode("statue"));
    for (auto [parent, r, g] : {std::tuple{"statue_lod0", 1.0f, 0.0f}, std::tuple{"statue_lod1", 0.0f, 1.0f}}) {
        quarra::RefPtr<PartNode> p(new PartNode(parent));
        quarra::RefPtr<ColourMesh> mesh(new ColourMesh("mesh", r, g, 0.0f));
        p->addChild(mesh.get());
        o->sceneNode->addChild(p.get());
    }
    o->lodClass = 1;
    o->BuildNodeGroups();
    manager->AddToList(o, 0);

    auto frame = [&](float cameraDistance) {
        CameraManager::GetInstance()->SetPosition(vector3d(cameraDistance, 0, 0));
        o->Update();
        target.bind();
        // The clears reach the whole target whatever an earlier test's drawing left set.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        DrawShown(o->sceneNode.get());
        const std::vector<uint8_t> pixels = target.readPixels();
        const size_t centre = (8 * 16 + 8) * 4;
        return std::vector<int>{pixels[centre], pixels[centre + 1], pixels[centre + 2]};
    };
    EXPECT_EQ(frame(500), (std::vector<int>{255, 0, 0})) << "near: the _lod0 mesh";
    EXPECT_EQ(frame(8000), (std::vector<int>{0, 255, 0})) << "far: the _lod1 mesh";
    EXPECT_EQ(frame(2999), (std::vector<int>{255, 0, 0})) << "near again";
    EXPECT_EQ(kztest::takeGLError(), GLenum(GL_NO_ERROR));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    kztest::resetGLBindings();
}
