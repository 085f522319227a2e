// The world's billboards after a turn of the view: 5,000 resident billboard quads of a city part
// (streamed in from a city tools/city_data.py assembles) turned towards a camera that moves
// between two places on every iteration, against a hand-written GLM loop doing the same tests,
// facing and rotation of the same positions and normals held in flat arrays.
#include "Batching/SegmentExt.h"
#include "Batching/StreamedBatchMesh.h"
#include "Core/PerformanceProfile.h"
#include "Game/World/World.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/EVertexAttribute.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"
#include "kzf/thread/Time.h"

#include "AppBenchMain.h"
#include "DeviceApplication.h"
#include "GameDataKit.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Centres run from 100 to 100 + 40 * 70 = 2900 on both axes, so the widest box ends at 2910,
// inside the 3200 grid that city() declares.
constexpr int kSide = 71;  // 71 x 71 = 5041 billboards
// Shared by the camera's far value and the GLM loop's distance test, so that both sides cull at
// the same range.
constexpr float kFar = 100000.f;
// The camera's two places: west of the billboards looking east, south of them looking north.
const quarra::vector3d kEyes[2] = {{-2000, 1600, 10}, {1600, -2000, 10}};
// Paired with kEyes by index. The view directions are (1, 0) and (0, 1), so each swap is a quarter
// turn.
const quarra::vector3d kTargets[2] = {{0, 1600, 10}, {1600, 0, 10}};

// The fixture both benchmarks share. part points into the world's own list of parts, and the flat
// vectors hold billboard b's corners at 4 * b to 4 * b + 3.
struct City {
    gametest::DeviceApplication app{0};
    quarra::RefPtr<quarra::CCameraSceneNode> camera;
    CityPart* part = nullptr;
    // The same quads for the GLM loop: four positions and normals each, and their centres.
    std::vector<glm::vec3> positions, normals, centres;
};

// Builds the city on the first call and keeps it until the process ends. A failed set-up step
// exits the program, since there would be nothing comparable to measure.
City& city() {
    static City* c = [] {
        auto* out = new City;
        PerformanceProfile* p = GetPerformanceProfile();
        p->worldBufferKb = 4096;
        p->streamingRadiusInner = 6000;
        p->streamingRadiusOuter = 7000;
        p->useBillboardOptim = true;
        std::string objects;
        for (int i = 0; i < kSide; ++i)
            for (int j = 0; j < kSide; ++j) {
                // For i = j = 0 the box is 90..110 by 99..101, 20 high.
                const float x = 100.f + 40.f * float(i), y = 100.f + 40.f * float(j);
                objects += std::string(objects.empty() ? "" : ", ") + "{\"box\": [" + std::to_string(x - 10) + ", " +
                           std::to_string(y - 1) + ", 0, " + std::to_string(x + 10) + ", " + std::to_string(y + 1) +
                           ", 20], \"billboard\": [0, 255, 0, 255], \"ext\": {\"kind\": 1}}";
            }
        // The order of the streams matters: the flat copy below reads the position at byte 0 of a
        // vertex and the normal at byte 12.
        const std::string streams =
            R"({"grid": {"min": [0, 0, -100], "max": [3200, 3200, 400], "cells": [8, 8, 1]},
                "batches": [{"streams": [{"attribute": 0, "type": 6, "components": 3},
                                         {"attribute": 17, "type": 6, "components": 3},
                                         {"attribute": 18, "type": 1, "components": 4}]}],
                "objects": [)" + objects + "]}";
        const std::string json = R"({"archives": {"city_in": {"streams": )" + streams +
                                 R"(}, "city_out": {"streams": {"grid": {"min": [0, 0, 0], "max": [10, 10, 10], "cells": [1, 1, 1]}}}}})";
        std::string printed;
        if (!gametest::RunTool("city_data.py", "assemble " + kztest::shellQuote(out->app.data()) + " -", json, &printed)) {
            std::fprintf(stderr, "city_data.py failed: %s\n", printed.c_str());
            std::exit(1);
        }
        World* world = World::GetInstance();
        world->Init("world.gmap");
        // Both archives have to appear as parts, and the first has to be the one with the batches,
        // because part is taken from index 0.
        if (world->GetParts().size() != 2 || !world->GetParts()[0].batchMesh) {
            std::fprintf(stderr, "the assembled city did not load from %s\n", out->app.data().c_str());
            std::exit(1);
        }
        out->part = const_cast<CityPart*>(&world->GetParts()[0]);
        quarra::CCpuTaskHandler::setWorkerCount(1, 65536);
        // The grid's corners lie about 2263 from this point, well within the inner radius of 6000.
        // The loop consumes the frame tasks on this thread until the pass is done, and the second
        // update then runs with the loaded data.
        world->UpdateStreaming({1600, 1600, 0}, 6000, 7000);
        while (!out->part->batchMesh->isPassDone()) {
            out->app.GetDevice()->getFrameTaskConsumer()->consume(false);
            kzf::Sleep(0);
        }
        world->UpdateStreaming({1600, 1600, 0}, 6000, 7000);
        // With fewer than 5041 resident, the two benchmarks would not cover the intended load.
        if (out->part->billboards.size() != size_t(kSide * kSide)) {
            std::fprintf(stderr, "%zu billboards resident\n", out->part->billboards.size());
            std::exit(1);
        }
        out->camera = new quarra::CCameraSceneNode(-1, kEyes[0], kTargets[0], false);
        out->camera->setFarValue(kFar);
        out->app.GetDevice()->getSceneManager()->getRootSceneNode()->addChild(out->camera.get());
        out->app.GetDevice()->getSceneManager()->setActiveCamera(out->camera.get());
        // The flat copy.
        StreamedBatchMesh& mesh = *out->part->batchMesh;
        // Held until the lambda returns, as the views below point straight into the mesh's pages.
        kzf::LockGuard<kzf::Mutex> state(mesh.getStateMutex());
        for (SegmentExt* ext : out->part->billboards) {
            quarra::SSegmentVertexView view;
            mesh.getSegmentVertices(uint32_t(ext->id), view);
            // Only the first chunk is read, so a quad's four vertices must lie there one Stride
            // apart.
            const uint8_t* v = view.Pages + view.Segment->VertexChunks->Offset + view.Segment->VertexChunks->Lead;
            for (int k = 0; k < 4; ++k) {
                glm::vec3 p, n;
                std::memcpy(&p, v + k * view.Stride, 12);
                std::memcpy(&n, v + k * view.Stride + 12, 12);
                out->positions.push_back(p);
                out->normals.push_back(n);
            }
            const quarra::vector3d c = view.Segment->Box.getCenter();
            out->centres.emplace_back(c.X, c.Y, c.Z);
        }
        return out;
    }();
    return *c;
}

// i must be 0 or 1. The transformation is updated by hand after both setters, so that it reflects
// the new position and target.
void Place(quarra::CCameraSceneNode* camera, int i) {
    camera->setPosition(kEyes[i]);
    camera->setTarget(kTargets[i]);
    camera->updateAbsoluteTransformation(0);
}

void BM_UpdateBillboardsAfterATurn(benchmark::State& state) {
    City& c = city();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The set-up left the camera at place 0, so the first iteration, with i = 1, is already a
        // turn. Moving the camera and flushing the previous iteration's uploads stay outside the
        // timed part.
        Place(c.camera.get(), i ^= 1);
        c.part->batchMesh->flushVertexUploads();
        state.ResumeTiming();
        World::GetInstance()->UpdateBillboards();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(c.part->billboards.size()));
}

// The same work written directly: the turn test, far and behind culling, the facing from the
// diagonals, the signed angle and the rotation of four positions and normals per quad.
void BM_GlmBillboardLoop(benchmark::State& state) {
    City& c = city();
    // The direction of place 0, so the first iteration counts as a turn here too.
    glm::vec3 last(1, 0, 0);
    int i = 0;
    for (auto _ : state) {
        i ^= 1;
        const glm::vec3 eye(kEyes[i].X, kEyes[i].Y, kEyes[i].Z);
        glm::vec3 v(kTargets[i].X - eye.x, kTargets[i].Y - eye.y, 0);
        v = glm::length(v) > 0 ? glm::normalize(v) : v;
        // The dot product of the two places' directions is 0, so each iteration counts as turned.
        // The result only updates last; the quads are visited either way.
        const bool turned = std::fabs(glm::dot(last, v)) <= 0.9961947f;
        if (turned) last = v;
        for (size_t b = 0; b < c.centres.size(); ++b) {
            const glm::vec3 centre = c.centres[b];
            const glm::vec2 d(centre.x - eye.x, centre.y - eye.y);
            // Compares squared distances to avoid a root. From place 0, d.x runs from 2100 to
            // 4900, so no quad is behind or too far and the full rotation work is done.
            if (glm::dot(d, d) >= kFar * kFar || v.x * d.x + v.y * d.y < 0) continue;
            glm::vec3* p = &c.positions[4 * b];
            glm::vec3* n = &c.normals[4 * b];
            // The cross product of the diagonals is perpendicular to the quad, and follows it as
            // it turns because the corners are rewritten in place.
            const glm::vec3 f = glm::cross(p[2] - p[0], p[3] - p[1]);
            const glm::vec2 facing(f.x, f.y), to = -d;
            const float fl = glm::length(facing), tl = glm::length(to);
            // A zero length would make the division below yield NaN.
            if (fl == 0 || tl == 0) continue;
            // Rounding can push the cosine just past 1, where acos gives NaN.
            float angle = std::acos(glm::clamp(glm::dot(facing, to) / (fl * tl), -1.f, 1.f));
            // acos loses the side, which the 2D cross product restores: facing (1, 0) and to (0,
            // -1) give -1, hence minus a quarter turn.
            if (facing.x * to.y - facing.y * to.x < 0) angle = -angle;
            // Quads already facing the eye are left alone. Between the two places even the one at
            // (2900, 2900) has to turn about 60 degrees.
            if (std::fabs(angle) < 0.01f) continue;
            const float cs = std::cos(angle), sn = std::sin(angle);
            for (int k = 0; k < 4; ++k) {
                // Both offsets are taken before either write, since the new y also needs the old
                // x. Heights stay as they are.
                const float x = p[k].x - centre.x, y = p[k].y - centre.y;
                p[k].x = centre.x + x * cs - y * sn;
                p[k].y = centre.y + x * sn + y * cs;
                // Normals are directions, so they rotate without the centre.
                const float nx = n[k].x, ny = n[k].y;
                n[k].x = nx * cs - ny * sn;
                n[k].y = nx * sn + ny * cs;
            }
        }
        // Makes the rewritten corners count as used, so the compiler cannot drop the loop's
        // stores.
        benchmark::DoNotOptimize(c.positions.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(c.centres.size()));
}

BENCHMARK(BM_UpdateBillboardsAfterATurn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlmBillboardLoop)->Unit(benchmark::kMicrosecond);
// bench-pair: BM_UpdateBillboardsAfterATurn vs BM_GlmBillboardLoop >= 0.5

} // namespace

int main(int argc, char** argv) {
    // The streaming worker the city's set-up started: left running, the program never ended.
    return kzbench::runAppBenchmarks(argc, argv, true, [] { quarra::CCpuTaskHandler::setWorkerCount(0, 0); });
}
