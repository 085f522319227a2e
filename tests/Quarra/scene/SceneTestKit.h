/*
 * Test doubles append a line of text per event to a caller-owned Trace, so a test can compare the
 * order of renders, notices and destructions as plain strings. Nodes appear in those lines through
 * nameOf, and nodes, culler and animators given the same trace share a single ordering. They hold
 * it by raw pointer, and nodes and animators still write from their destructors, so the trace must
 * outlive them. The allocation counter stands apart and reads the process's memory statistics.
 */
#pragma once
// Small scene nodes, animators and a culler that write what happens to them into a shared trace,
// for the scene graph tests.
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICuller.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/scene/ISceneNodeAnimator.h"

#include "kzf/memory/Memory.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scenetest {

using namespace quarra;

using Trace = std::vector<std::string>;

// An unnamed node reads "?" and a null pointer "null", so each argument keeps a visible word in
// its line. The first character is read unchecked, so getName() must not return null.
inline std::string nameOf(const ISceneNode* n) {
    return n ? (n->getName()[0] ? n->getName() : "?") : "null";
}

// A node with a fixed local box and a type of the test's choice; clones itself with
// cloneMembers.
class TestNode : public ISceneNode {
public:
    // A null trace keeps the node silent.
    explicit TestNode(const char* name = "", const vector3d& position = {}, Trace* trace = nullptr,
                      uint32_t type = makeSceneNodeType('t', 's', 't', 'n'))
        : ISceneNode(0, position, quaternion(), vector3d(1, 1, 1)), trace_(trace), type_(type) {
        setName(name);
    }
    ~TestNode() override {
        // The name can still be read here, because the ISceneNode part is destroyed only after
        // this body.
        if (trace_) trace_->push_back("~" + nameOf(this));
    }

    void render(uint32_t data) override {
        if (trace_) trace_->push_back("render " + nameOf(this) + " " + std::to_string(data));
    }
    const box3d& getBoundingBox() const override { return box_; }
    uint32_t getType() const override { return type_; }
    RefPtr<ISceneNode> clone() override {
        // cloneMembers is not overridden, so the trace, type and box that this class adds are
        // passed on by hand. The copy writes to the same trace as its source.
        RefPtr<TestNode> copy(new TestNode("", {}, trace_, type_));
        copy->box_ = box_;
        copy->cloneMembers(this);
        return copy;
    }
    void onTrulyVisibleChanged(bool visible) override {
        if (trace_) trace_->push_back("visible " + nameOf(this) + " " + (visible ? "1" : "0"));
    }

    // The cached world box as it stands, without a refresh.
    const box3d& cachedBox() const { return TransformedBoundingBox; }
    // Changes the local box only; cachedBox() is not touched here.
    void setBox(const box3d& box) { box_ = box; }

private:
    Trace* trace_;
    uint32_t type_;
    box3d box_{vector3d(-1, -1, -1), vector3d(1, 1, 1)};
};

// Every notice, as a line of text.
class RecordingCuller : public ICuller {
public:
    // Unlike TestNode, the culler never checks the trace for null, so it needs a real one.
    explicit RecordingCuller(Trace* trace) : trace_(trace) {}

    // Registers without culling and reports fixed counters (3 visited, 2 tested, 1 culled).
    void registerSceneNodes(CSceneManager* manager, const RefPtr<ISceneNode>& start) override {
        trace_->push_back("register " + nameOf(start.get()));
        manager->registerSubtreeUnculled(start.get());
        visitedCount = 3;
        testedCount = 2;
        culledCount = 1;
    }
    void registerSceneNodeArray(CSceneManager* manager, const SSceneNodeArray& nodes) override {
        for (const RefPtr<ISceneNode>& n : nodes) registerSceneNodes(manager, n);
        // Only the visited count is scaled. Two nodes give 6 visited, while tested and culled stay
        // at the 2 and 1 of the last call; an empty array gives 0 visited and leaves the other two
        // as they were.
        visitedCount = 3 * uint32_t(nodes.size());
    }
    int32_t animate(CSceneManager*, int32_t mode) override {
        trace_->push_back("culler animate " + std::to_string(mode));
        return animateAnswer;
    }
    uint32_t getAnimatedCount() const override { return 42; }
    void onActiveCameraChanged(CSceneManager*) override { trace_->push_back("camera changed"); }

    // Returned by animate as it stands; a test sets it beforehand to steer the caller.
    int32_t animateAnswer = 0;
    void onNodeChanged(ISceneNode* parent, ISceneNode* node) override {
        trace_->push_back("changed " + nameOf(parent) + " " + nameOf(node));
    }
    void onVisibilityChanged(ISceneNode* node) override { trace_->push_back("visibility " + nameOf(node)); }
    void onNodeSceneManagerChanged(CSceneManager*, ISceneNode* node) override {
        trace_->push_back("manager " + nameOf(node));
    }

private:
    Trace* trace_;
};

// A manager around a recording culler, with nothing else.
inline RefPtr<CSceneManager> makeManager(ICuller* culler) {
    return RefPtr<CSceneManager>(new CSceneManager(nullptr, nullptr, culler, nullptr, nullptr, nullptr));
}

class RecordingAnimator : public ISceneNodeAnimator {
public:
    // The trace is required here too, and clones inherit it.
    RecordingAnimator(const char* name, Trace* trace) : name_(name), trace_(trace) {}
    ~RecordingAnimator() override { trace_->push_back("~" + name_); }

    void animateNode(ISceneNode* node, float timeMs) override {
        // The cast drops the fraction, so 16.7 is written as 16 and the expected text needs no
        // float formatting.
        trace_->push_back("animate " + name_ + " " + nameOf(node) + " " + std::to_string(int(timeMs)));
    }
    void onPostAnimate(float timeMs) override {
        trace_->push_back("post " + name_ + " " + std::to_string(int(timeMs)));
    }
    RefPtr<ISceneNodeAnimator> createClone() override {
        // Each generation adds an apostrophe: "a" gives "a'", then "a''". The temporary string
        // lives until the constructor has copied it.
        return RefPtr<ISceneNodeAnimator>(new RecordingAnimator((name_ + "'").c_str(), trace_));
    }
    void onAttach(ISceneNode* node) override { trace_->push_back("attach " + name_ + " " + nameOf(node)); }
    void onDetach(ISceneNode* node) override { trace_->push_back("detach " + name_ + " " + nameOf(node)); }

private:
    std::string name_;
    Trace* trace_;
};

// Heap allocations made by the process since the counter was made.
class AllocationCounter {
public:
    AllocationCounter() : start_(MemGetStats().numAllocs) {}
    // Converted to signed before the subtraction, so the difference is signed as well.
    int64_t count() const { return int64_t(MemGetStats().numAllocs) - start_; }

private:
    int64_t start_;
};

} // namespace scenetest
