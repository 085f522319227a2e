#pragma once
// The fixture of the programmable GL driver tests.
#include "ProgrammableGLTestKit.h"

#include "GLCallRecorder.h"

#include <gtest/gtest.h>

namespace progtest {

// A rig per test with shaders, renderers and materials made on it, and a draw that does what
// the driver's draw does for one pass.
class ProgrammableFixture : public ::testing::Test {
protected:
    void SetUp() override {
        rig = std::make_unique<ProgrammableRig>();
        ASSERT_TRUE(rig->ok);
        driver = rig->driver.get();
    }
    void TearDown() override {
        recorder.reset();
        if (driver) driver->setMaterial(nullptr, 0, nullptr);
        materials.clear();
        renderers.clear();
        shaders.clear();
        rig.reset();
    }

    CGLSLShader* shader(const char* vertex, const char* fragment) {
        RefPtr<CGLSLShader> s = makeShader(driver, ("p" + std::to_string(shaders.size())).c_str(), vertex, fragment);
        shaders.push_back(s);
        return s.get();
    }
    CMaterialRenderer* renderer(std::initializer_list<IShader*> passes, const SRenderState& state = SRenderState()) {
        RendererLayout layout(driver);
        for (IShader* s : passes) layout.addPass(s, state);
        RefPtr<CMaterialRenderer> r = layout.finish(("r" + std::to_string(renderers.size())).c_str());
        renderers.push_back(r);
        return r.get();
    }
    CMaterial* material(CMaterialRenderer* r) {
        RefPtr<CMaterial> m = CMaterial::allocate(r);
        materials.push_back(m);
        return m.get();
    }
    // A 2D RGBA texture with client pixels.
    RefPtr<ITexture> texture(const char* name, uint32_t width, uint32_t height) {
        STextureDesc desc;
        desc.PixelFormat = video::EPF_R8G8B8A8;
        desc.Width = width;
        desc.Height = height;
        RefPtr<ITexture> t = driver->createTexture(name, desc);
        if (!t) return nullptr;
        void* data = MemAllocTagged(t->getSize(), "tests/ProgrammableGLDriverUniforms");
        std::memset(data, 0x80, t->getSize());
        t->setClientData(data, true, false);
        return t;
    }
    static GLuint glName(ITexture* t) { return t ? static_cast<CGLTexture*>(t)->getGLName() : 0; }
    // The 2D texture GL has on a unit; the driver's active unit is put back.
    GLuint boundOnUnit(uint32_t unit) const {
        GLint name = 0;
        glActiveTexture(GL_TEXTURE0 + unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        glActiveTexture(GL_TEXTURE0 + driver->getActiveTextureUnit());
        return GLuint(name);
    }
    GLuint program() const {
        GLint p = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &p);
        return GLuint(p);
    }
    // What drawImpl does for one pass after the material is set.
    uint32_t draw(CMaterial* m, CVertexStreams* streams = nullptr, const int8_t* map = nullptr) {
        driver->setMaterial(m, 0, nullptr);
        return driver->uploadDrawState(0, streams, map);
    }

    std::unique_ptr<ProgrammableRig> rig;
    TestProgrammableDriver* driver = nullptr;
    std::unique_ptr<gltest::GLCallRecorder> recorder;
    std::vector<RefPtr<CGLSLShader>> shaders;
    std::vector<RefPtr<CMaterialRenderer>> renderers;
    std::vector<RefPtr<CMaterial>> materials;
};

} // namespace progtest
