#pragma once
// STAND-IN: the shared scene-node pool as the level objects meet it: a model file registered
// once gets a slot; a node is taken from a slot for an owner and given back. This stand-in
// keeps one slot per file and loads a fresh node on every take, except for character models,
// which come from the character pool, and for slots whose instances were prepared for an owner
// with its setup: those hand out their kept instances while one is free and take them back.
// A node given back that is a character instance's root goes back to its pool whole, any other
// that the slot does not keep hands the character instances among its children back and is
// dropped, so a flush has nothing left to let go. Takes and give-backs are counted. The game's
// pool (instances kept per slot, warm-up callbacks) replaces this file and its source.
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CGameFactory;

// What the pool calls for each fresh instance it makes for an owner.
using NodeCallback = void (*)(quarra::ISceneNode* node, void* owner);

class SceneNodeManager {
public:
    static SceneNodeManager* GetInstance();

    // The slot of the file, registered on first call with `keep` instances to keep; 255 when
    // the file name is empty or every slot is taken.
    uint8_t RegisterFile(const std::string& file, int32_t keep, CGameFactory* factory);
    // A node of the slot's model for the owner; null for a slot that is not registered.
    quarra::RefPtr<quarra::ISceneNode> Take(uint8_t slot, void* owner, int32_t a, void* out, int32_t b,
                                            NodeCallback callback);
    // 1: the pool took the node back.
    int32_t GiveBack(uint8_t slot, quarra::ISceneNode* node);
    // Lets go of the nodes given back (recorded "SceneNodeManager::flush"). Any thread: the
    // character pool flushes when it must grow.
    void Flush();

    // Prepares the slot's free instances for the owner (recorded as
    // "SceneNodeManager::prepareInstances <slot> <a>"). With the owner's setup, the slot is
    // filled up to the instances it keeps, each made once and set up by the callback; without
    // one nothing is kept.
    void prepareInstances(uint8_t slot, void* owner, int32_t a, NodeCallback setup = nullptr);
    // The slot's kept instances that are not taken.
    int32_t GetFreeInstances(uint8_t slot) const;
    const std::string& GetFile(uint8_t slot) const;
    // The slot of a registered file; 255 when it is not registered.
    uint8_t FindFile(std::string_view file) const;
    // The pool's frame with the state stack's frame time (recorded "SceneNodeManager::update
    // <time>").
    void update(double time);
    int32_t GetTakes() const { return takes_; }
    int32_t GetGiveBacks() const { return giveBacks_; }
    // Tests: no slots, counts 0, no model maker.
    void Reset();
    // Tests: what a take makes of a slot's file instead of a bare loaded model.
    void SetModelMaker(std::function<quarra::RefPtr<quarra::ISceneNode>(const std::string& file)> maker) {
        maker_ = std::move(maker);
    }

private:
    struct Slot {
        std::string file;
        int32_t keep = 0;
        // Every instance the slot keeps, and those of them not taken.
        std::vector<quarra::RefPtr<quarra::ISceneNode>> kept;
        std::vector<quarra::ISceneNode*> free;
    };
    quarra::RefPtr<quarra::ISceneNode> Make(const std::string& file) const;
    std::vector<Slot> slots_;

    std::atomic<int32_t> takes_{0};
    std::atomic<int32_t> giveBacks_{0};
    std::function<quarra::RefPtr<quarra::ISceneNode>(const std::string& file)> maker_;
};
