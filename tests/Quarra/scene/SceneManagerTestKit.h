/*
 * Checks the order of a scene manager's work by turning calls into lines of text. Nodes, camera,
 * driver, culler and shadow targets share one Trace through plain pointers, so the sequence of
 * lines is the sequence of calls across all of them, and the Trace must outlive them. ManagerScene
 * wires these together; its nodes offer their registrations when the manager walks the tree and
 * write a line when an entry is drawn. The font and the profiler stand apart and keep lists of
 * their own.
 */
#pragma once
// A scene manager over a recording null driver, with nodes, a camera, a font, shadow receiver
// targets and a profiler that write what reaches them into one trace.
#include "SceneTestKit.h"

#include "quarra/gui/IGUIFont.h"
#include "quarra/scene/CCollisionManager.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/IShadowReceiverTarget.h"
#include "quarra/video/CNullDriver.h"

#include "kzf/debugger/Profiler.h"

#include "../core/EngineTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace scenetest {

// Registers one entry per registration it is given and records its draws as "name:data".
class EntryNode : public TestNode {
public:
    // Pass and data come first so that a test can write just {pass, data}. The data value comes
    // back in render, so an entry with data 7 on node "box" is traced as "box:7".
    struct Registration {
        uint32_t pass;
        uint32_t data;
        CMaterial* material = nullptr;
        int32_t layer = kNodeRenderingLayer;
    };

    // The trace must not be null: the render methods write to it without a check, unlike those of
    // the camera and the driver below.
    EntryNode(const char* name, Trace* trace, const vector3d& position = {})
        : TestNode(name, position, trace), trace_(trace) {}

    // Entries go to the manager's current registration target, asked for anew each time, and not
    // straight to the manager. The node must already belong to a manager, as SceneManager is used
    // unchecked.
    int32_t onRegisterSceneNode(intptr_t context) override {
        for (const Registration& r : registrations)
            SceneManager->getRegistrationTarget()->registerNodeForRendering(this, context, r.material, r.data, r.pass,
                                                                            nullptr, r.layer);
        return descend;
    }
    // One visit with data 0, however many registrations the node has.
    void getCullingData(ICullingVisitor* visitor) override { visitor->visit(this, 0); }
    void render(uint32_t data) override {
        // The hook runs before the line is written, so anything it traces comes ahead of this
        // node's own entry, and it can inspect the manager in the middle of a draw.
        if (onRender) onRender();
        trace_->push_back(nameOf(this) + ":" + std::to_string(data));
    }
    void renderSecondary(uint32_t data) override {
        // The prefix tells these lines from normal draws; they still contain a colon, so
        // ManagerScene::draws() keeps them.
        trace_->push_back("2nd " + nameOf(this) + ":" + std::to_string(data));
    }
    // With the default of -1 the key is the entry's data, so entries with different small data
    // values get different keys. Setting batchKey to 4, say, gives all entries of the node key 4.
    int32_t getRenderBatchKey(uint32_t data) const override { return batchKey >= 0 ? batchKey : int32_t(data); }

    std::vector<Registration> registrations;
    int32_t batchKey = -1;
    // Handed back unchanged from onRegisterSceneNode, so a test can choose what the walk is told.
    int32_t descend = 1;
    std::function<void()> onRender;

private:
    Trace* trace_;
};

// A camera with fixed matrices: a perspective projection and a view that is the inverse of its
// absolute translation.
class SmallCamera : public ICameraSceneNode {
public:
    // The projection is ready after construction, but the view is computed only in updateMatrices,
    // which registration calls.
    SmallCamera(const char* name, Trace* trace, const vector3d& position = {}, const vector3d& rotationRadians = {})
        : ICameraSceneNode(0, position, rotationRadians, vector3d(1, 1, 1)), trace_(trace) {
        setName(name);
        projection_ = makePerspective();
    }

    int32_t onRegisterSceneNode(intptr_t context) override {
        // Done for an inactive camera too; only the entry below depends on being the active one.
        updateMatrices();
        if (SceneManager && SceneManager->getActiveCamera() == this)
            SceneManager->getRegistrationTarget()->registerNodeForRendering(this, context, nullptr, 0, ESNRP_CAMERA,
                                                                            nullptr, kNodeRenderingLayer);
        return 1;
    }
    void render(uint32_t) override {
        if (trace_) trace_->push_back("camera " + nameOf(this));
        // A camera without a manager or driver can still be rendered; it then leaves just its
        // trace line. With a SceneDriver that is recording, "projection" follows that line and
        // then "view".
        if (IVideoDriver* d = SceneManager ? SceneManager->getVideoDriver() : nullptr) {
            d->setTransform(ETS_PROJECTION, projection_);
            d->setTransform(ETS_VIEW, view_);
        }
    }
    const box3d& getBoundingBox() const override { return box_; }
    uint32_t getType() const override { return ESNT_CAMERA; }
    RefPtr<ISceneNode> clone() override { return nullptr; }

    void setProjectionMatrix(const matrix4& m, bool orthogonal) override {
        projection_ = m;
        IsOrthogonal = orthogonal;
    }
    const matrix4& getProjectionMatrix() override { return projection_; }
    const matrix4& getViewMatrix() const override { return view_; }
    void setTarget(const vector3d& t) override { target_ = t; }
    const vector3d& getTarget() const override { return target_; }
    RefPtr<ISceneNode> getTargetNode() const override { return nullptr; }
    void setUpVector(const vector3d& u) override { up_ = u; }
    const vector3d& getUpVector() const override { return up_; }
    // These constants describe the matrix made by makePerspective, 1.5707964 being 90 degrees in
    // radians. The matching setters do nothing, so a test that needs another lens has to call
    // setProjectionMatrix.
    float getNearValue() const override { return 1; }
    float getFarValue() const override { return 1000; }
    float getAspectRatio() const override { return 1; }
    float getFOV() const override { return 1.5707964f; }
    bool isInfiniteFar() const override { return false; }
    void setNearValue(float) override {}
    void setFarValue(float) override {}
    void setAspectRatio(float) override {}
    void setFOV(float) override {}
    void setInfiniteFar(bool) override {}
    // Never asked for by the manager's own code.
    const ViewFrustum& getViewFrustum() const override { std::abort(); }
    void setInputReceiverEnabled(bool) override {}
    bool isInputReceiverEnabled() const override { return true; }
    float getOrthoHalfHeight() const override { return 1; }
    void setOrthoHalfHeight(float) override {}
    // Replaces whatever setProjectionMatrix stored with the fixed perspective and leaves
    // IsOrthogonal as it was.
    void recalculateProjectionMatrix() override { projection_ = makePerspective(); }
    void updateMatrices() override {
        ++updates;
        // Only the absolute position counts; rotation, target and up vector do not enter. A camera
        // at (0, 5, -10) gives a translation by (0, -5, 10). The absolute transformation must be
        // up to date before this call.
        view_ = matrix4::translation(-getAbsolutePosition());
    }
    bool OnEvent(kzf::Event&) override { return false; }

    // 90 degrees vertical field of view, aspect 1, near 1, far 1000, looking down -z.
    static matrix4 makePerspective() {
        matrix4 m;
        float* p = m.pointer();
        for (int i = 0; i < 16; ++i) p[i] = 0;
        // 1 / tan(45 degrees) = 1, and with an aspect of 1 both axes get the same scale.
        p[0] = 1;
        p[5] = 1;
        // Maps depth to -1 at the near plane and 1 at the far one. For z = -1, 1001/999 - 2000/999
        // = -1 and w = 1. For z = -1000, 1001000/999 - 2000/999 = 1000 and w = 1000, so the
        // quotient is 1.
        p[10] = -1001.0f / 999.0f;
        p[11] = -1;
        p[14] = -2000.0f / 999.0f;
        return m;
    }

    // Counts the calls of updateMatrices, so a test can see how often the manager refreshed the
    // camera.
    int updates = 0;

private:
    Trace* trace_;
    matrix4 projection_;
    matrix4 view_;
    vector3d target_{0, 0, -100};
    vector3d up_{0, 1, 0};
    box3d box_;
};

// A null driver with a chosen number of dynamic lights that records what the manager asks of
// it.
class SceneDriver : public CNullDriver {
public:
    // The light count is set in the body because it is a member of the base class, which the
    // initialiser list cannot reach.
    SceneDriver(Trace* trace, uint16_t lights = 3) : CNullDriver(nullptr), trace_(trace) { DynamicLightCount = lights; }

    void setTransform(uint32_t state, const matrix4& m) override {
        // The base class still gets the matrix, so reading a transform back works whether or not
        // the call is recorded.
        CNullDriver::setTransform(state, m);
        // Any state other than view and projection is written as "world".
        if (trace_ && record) trace_->push_back(state == ETS_VIEW ? "view" : state == ETS_PROJECTION ? "projection" : "world");
    }
    void clearBuffers(uint32_t flags) override {
        if (trace_ && record) trace_->push_back("clear " + std::to_string(flags));
    }
    color getClearColor() const override { return clearColor; }
    void setClearColor(color c) override {
        clearColor = c;
        // Only the red channel is written, so a test must choose colours that differ in red to
        // tell them apart.
        if (trace_ && record) trace_->push_back("clear colour " + std::to_string(c.R));
    }
    uint8_t getClearStencil() const override { return clearStencil; }
    void setClearStencil(uint8_t value) override { clearStencil = value; }
    void drawStencilShadow(const color colors[4]) override {
        // Written even while `record` is off. Of the four corner colours, only the alpha of the
        // first is kept.
        if (trace_) trace_->push_back("stencil shadow " + std::to_string(colors[0].A));
    }
    void setViewportSize(int32_t width, int32_t height) {
        // Size and viewport are set together, so the viewport covers the whole of the current
        // target.
        getCurrentRenderTarget()->setSize(width, height);
        getCurrentRenderTarget()->setViewport(rect(0, 0, width, height));
    }

    color clearColor{1, 2, 3, 4};
    uint8_t clearStencil = 0;
    // Turn off to keep transforms and clears out of the trace when a test looks only at draws.
    bool record = true;

private:
    Trace* trace_;
};

// A scene: engine state, a recording driver, a recording culler and the manager over them.
struct ManagerScene {
    kztest::ScopedEngine engine;
    // Declared ahead of the driver, the culler and the camera, which hold its address, so it is
    // destroyed after them.
    Trace trace;
    RefPtr<SceneDriver> driver{new SceneDriver(&trace)};
    RefPtr<RecordingCuller> culler{new RecordingCuller(&trace)};
    RefPtr<CSceneManager> manager{new CSceneManager(driver.get(), nullptr, culler.get(), nullptr, nullptr, nullptr)};
    RefPtr<SmallCamera> camera{new SmallCamera("cam", &trace)};

    ManagerScene() {
        manager->getRootSceneNode()->addChild(camera.get());
        manager->setActiveCamera(camera.get());
        // Drops whatever the setup traced, so each test starts with an empty trace.
        trace.clear();
    }
    ~ManagerScene() { manager->clear(); }
    ISceneNode* root() const { return manager->getRootSceneNode(); }
    RefPtr<EntryNode> add(const char* name, std::vector<EntryNode::Registration> registrations,
                          const vector3d& position = {}, ISceneNode* parent = nullptr) {
        // The node writes to this scene's trace, so a caller must not render it after the scene
        // has gone.
        RefPtr<EntryNode> n(new EntryNode(name, &trace, position));
        n->registrations = std::move(registrations);
        (parent ? parent : root())->addChild(n.get());
        return n;
    }
    // The trace lines that are draws (name:data) or the second renderer's.
    std::vector<std::string> draws() const {
        // A draw is recognised by its colon: "camera cam", "view", "box:3", "2nd box:3" gives
        // "box:3", "2nd box:3". A colon in a node's name would let its other lines through as
        // well.
        std::vector<std::string> out;
        for (const std::string& t : trace)
            if (t.find(':') != std::string::npos) out.push_back(t);
        return out;
    }
};

// Profiler events as text: "+name" and "-".
class RecordingProfiler : public kzf::Profiler {
public:
    // The name is copied, so the scope record need not outlive the call. End carries no name, so
    // scopes are matched by nesting: b inside a reads "+a", "+b", "-", "-".
    void Begin(const kzf::ProfilerScopeRecord& scope) override { events.push_back(std::string("+") + scope.name); }
    void End() override { events.push_back("-"); }
    std::vector<std::string> events;
};

// Installs its profiler globally for its lifetime. The destructor sets null and does not bring
// back an earlier profiler, so use one at a time.
class ScopedProfiler {
public:
    ScopedProfiler() { kzf::setProfiler(&profiler); }
    ~ScopedProfiler() { kzf::setProfiler(nullptr); }
    RecordingProfiler profiler;
};

class RecordingFont : public IGUIFont {
public:
    void draw(const wchar_t* text, const rect& position, color c, bool hcenter, bool vcenter, const rect* clip) override {
        // snprintf stops at 255 characters and ends the string, so a long text loses the tail of
        // its line, position and clip included. The two digits after "centred" are horizontal and
        // vertical: "10" means centred horizontally only.
        char line[256];
        std::snprintf(line, sizeof line, "%ls at %d,%d-%d,%d colour %d centred %d%d clip %d", text,
                      position.UpperLeftCorner.X, position.UpperLeftCorner.Y, position.LowerRightCorner.X,
                      position.LowerRightCorner.Y, int(c.R), int(hcenter), int(vcenter), clip ? 1 : 0);
        lines.push_back(line);
    }
    std::vector<std::string> lines;
};

// A receiver target of a number of passes that records its calls.
class RecordingTarget : public IShadowReceiverTarget {
public:
    // The pass count is only reported, not enforced: setPass records any index it is given. The
    // name is copied, while the trace is kept as a pointer and must not be null.
    RecordingTarget(const char* name, int32_t passes, Trace* trace) : name_(name), passes_(passes), trace_(trace) {}
    int32_t getPassCount() const override { return passes_; }
    void setPass(int32_t index) override { trace_->push_back(name_ + " pass " + std::to_string(index)); }
    void begin(IVideoDriver*) override { trace_->push_back(name_ + " begin"); }
    void beginPass(IVideoDriver*) override { trace_->push_back(name_ + " beginPass"); }
    void endPass(IVideoDriver*) override { trace_->push_back(name_ + " endPass"); }

private:
    std::string name_;
    int32_t passes_;
    Trace* trace_;
};

} // namespace scenetest
