#pragma once
// A test over one of the GL rigs (a headless context with a GL driver) with every GL call made
// after the rig's start recorded. At the end the rig's pending work is drained and no GL error
// may be left.
#include "GLCallRecorder.h"
#include "GLTestContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gltest {

template <class Rig>
class RecordedRigTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    // A fresh rig made with the arguments given, recorded from then on.
    template <class... Args>
    void start(Args... args) {
        recorder.reset();
        rig = std::make_unique<Rig>(args...);
        ASSERT_TRUE(rig->ok) << kztest::GLTestContext::get().error();
        recorder = std::make_unique<GLCallRecorder>();
    }
    void TearDown() override {
        rig->drain();
        recorder.reset();
        rig.reset();
        EXPECT_EQ(kztest::takeGLError(), GLenum(GL_NO_ERROR));
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const GLCall& c : recorder->calls()) out.push_back(c.name);
        return out;
    }

    std::unique_ptr<Rig> rig;
    std::unique_ptr<GLCallRecorder> recorder;
};

} // namespace gltest
