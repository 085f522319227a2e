#pragma once
// The scene-node pool's test fixture: an empty pool at a stopped time of 5000 ms whose loads
// make bare loaded-model nodes and are counted.
#include "Game/Render/SceneNodeManager.h"

#include "Core/SceneLoading.h"

#include "quarra/core/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace scenepooltest {

using quarra::ISceneNode;
using quarra::RefPtr;
using quarra::Timer;

class ScenePool : public testing::Test {
protected:
    void SetUp() override {
        wasStopped_ = Timer::isStopped();
        if (!wasStopped_) Timer::stop();
        savedTime_ = Timer::getTime();
        Fresh();
    }
    // An empty pool at time 5000 whose loads are counted.
    void Fresh() {
        pool_->Reset();
        Timer::setTime(5000);
        loads_ = 0;
        pool_->SetModelMaker([this](const std::string& file) {
            ++loads_;
            return RefPtr<ISceneNode>(new LoadedModelNode(file.c_str()));
        });
    }
    void TearDown() override {
        pool_->Reset();
        Timer::setTime(savedTime_);
        if (!wasStopped_) Timer::start();
    }
    static void Advance(uint32_t ms) { Timer::setTime(Timer::getTime() + ms); }

    SceneNodeManager* pool_ = SceneNodeManager::GetInstance();
    std::atomic<int> loads_{0};
    bool wasStopped_ = false;
    uint32_t savedTime_ = 0;
};

} // namespace scenepooltest
