#pragma once
// A world loaded from a two-part city of tools/city_data.py with the engine's worker task
// running its passes: the first part's geometry around the origin, the second's around
// x = 150000 (outside the city box), a camera of the scene, and the world's update as the
// in-game state runs it.
#include "LevelObjectKit.h"

#include "Core/LaunchSettings.h"
#include "Core/PerformanceProfile.h"
#include "Batching/StreamedBatchMesh.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Varkon/Player.h"
#include "Game/World/World.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskHandler.h"

#include "kzf/thread/Time.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"

#include <chrono>
#include <string>

namespace worldtest {

// A city part's streams: a grid of 8 x 8 cells around (x, 0) with a few items over two batches.
inline std::string PartStreams(int seed, float x, const std::string& extra = "") {
    const std::string lo = std::to_string(x - 1000), hi = std::to_string(x + 1000);
    return R"({"seed": )" + std::to_string(seed) + R"(, "grid": {"min": [)" + lo + R"(, -1000, -100], "max": [)" + hi +
           R"(, 1000, 400], "cells": [8, 8, 1]}, "batches": [{}, {}],
             "objects": [{"box": [)" + std::to_string(x - 50) + ", -50, 0, " + std::to_string(x + 50) +
           R"(, 50, 40]}], "random_objects": {"count": 20, "batches": [0, 1], "max_cells": 1})" + extra + "}";
}

inline std::string DefaultCity() {
    const std::string lod = R"(, "lod": {"selectors": [{"kind": "rang", "first": [150], "second": [10], "name": "tree#1"}],
        "objects": [{"selector": 0, "box": [-50, -50, 0, 50, 50, 40], "base": [0],
                     "levels": [{"segments": [{"batch": 1, "box": [-50, -50, 0, 50, 50, 40]}]}]}]})";
    return R"({"archives": {"city_in": {"streams": )" + PartStreams(1, 0, lod) + R"(}, "city_out": {"streams": )" +
           PartStreams(2, 150000) + "}}}";
}

class StreamingWorlds : public leveltest::LevelObjects {
protected:
    StreamingWorlds() {
        PerformanceProfile* p = GetPerformanceProfile();
        saved_ = *p;
        p->worldBufferKb = 2048;
        p->streamingRadiusInner = 600;
        p->streamingRadiusOuter = 800;
        p->streamingLookAheadFactor = 0.f;
        p->snipingViewRangeMod = 0;
        p->useBillboardOptim = false;
        p->farPlaneHighResDist = 100000;
        Player::GetInstance()->Reset();
        quarra::CCpuTaskHandler::setWorkerCount(1, 65536);
    }
    ~StreamingWorlds() override {
        WaitForPasses();
        // The parts let go of this test's device before it goes.
        World::GetInstance()->Init("no_world.gmap");
        quarra::CCpuTaskHandler::setWorkerCount(0, 0);
        *GetPerformanceProfile() = saved_;
        Player::GetInstance()->Reset();
        CStreamTextureManager::GetInstance()->SetDidWork(false);
        CStreamTextureManager::GetInstance()->TakeNotices();
        if (camera_) camera_->remove();
    }

    // Assembles the city (the default one without a spec) and loads it.
    void Load(const std::string& json = DefaultCity()) {
        std::string out;
        ASSERT_TRUE(gametest::RunTool("city_data.py", "assemble " + kztest::shellQuote(app_.data()) + " -", json, &out))
            << out;
        World::GetInstance()->Init("world.gmap");
        ASSERT_EQ(World::GetInstance()->GetParts().size(), 2u);
        for (size_t i = 0; i < 2; ++i) ASSERT_TRUE(Part(i).batchMesh && Part(i).sceneNode) << i;
    }
    CityPart& Part(size_t i) { return const_cast<CityPart&>(World::GetInstance()->GetParts()[i]); }

    // The in-game state's update, with the profile's radii unless given.
    void Update(const quarra::vector3d& centre, float radius = 600.f, float second = 800.f) {
        World::GetInstance()->UpdateStreaming(centre, radius, second);
    }
    // Runs the frame thread's tasks until no part runs a pass (bounded).
    void WaitForPasses() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (const CityPart& part : World::GetInstance()->GetParts()) {
            while (part.batchMesh && !part.batchMesh->isPassDone() && std::chrono::steady_clock::now() < end) {
                app_.GetDevice()->getFrameTaskConsumer()->consume(false);
                kzf::Sleep(0);
            }
            ASSERT_TRUE(!part.batchMesh || part.batchMesh->isPassDone()) << "a pass that never ends";
        }
    }
    // The scene's active camera at the position, looking at the target.
    quarra::CCameraSceneNode* UseCamera(const quarra::vector3d& position, const quarra::vector3d& target) {
        quarra::CSceneManager* scene = app_.GetDevice()->getSceneManager();
        if (!camera_) {
            camera_ = new quarra::CCameraSceneNode(-1, position, target, false);
            scene->getRootSceneNode()->addChild(camera_.get());
        }
        camera_->setPosition(position);
        camera_->setTarget(target);
        camera_->updateAbsoluteTransformation(0);
        scene->setActiveCamera(camera_.get());
        return camera_.get();
    }

    PerformanceProfile saved_;
    gametest::DeviceApplication app_{0};
    quarra::RefPtr<quarra::CCameraSceneNode> camera_;
};

} // namespace worldtest
