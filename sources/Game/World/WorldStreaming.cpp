// The world's per-frame streaming: the extension queues the streaming task fills, the choice of
// the active city part, the parts' passes, the readiness test and the billboards.
#include "Game/World/World.h"

#include "Batching/LODStreaming.h"
#include "Batching/SegmentExt.h"
#include "Batching/StreamedBatchMesh.h"
#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Varkon/Player.h"
#include "Game/World/WorldTweakPage.h"

#include "kzf/console/Console.h"
#include "kzf/debugger/PerfCounters.h"
#include "kzf/debugger/Profiler.h"
#include "kzf/thread/Time.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CRegularGridStreaming.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CStreamedBatchSceneNode.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/EVertexAttribute.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace {

// The city box: inside it the first part streams, outside the second (bounds inclusive).
constexpr float kCityMinX = -100206.08f, kCityMaxX = 100206.08f;
constexpr float kCityMinY = -106975.72f, kCityMaxY = 100963.08f;
constexpr float kCityMinZ = -100000.f, kCityMaxZ = 100000.f;
// Horizontal moves of the centre that start a new pass, and that abort a running one.
constexpr float kReprocessDistance = 200.f;
// Both distances are measured from the centre the last pass started with. A move of 300 during a
// pass lets it finish, and the next update then starts another; a move of 600 asks it to stop
// early.
constexpr float kAbortDistance = 500.f;
// cos 5 degrees: the view turned by more than that since the billboards were last turned.
constexpr float kTurnCosine = 0.9961947f;
// In radians. A billboard that is off by less than this is left alone, which saves rewriting and
// uploading its vertices.
constexpr float kMinBillboardAngle = 0.01f;

// Height is left out, so moving straight up or down never counts as a move of the streaming
// centre.
float HorizontalDistance(const quarra::vector3d& a, const quarra::vector3d& b) {
    const float dx = a.X - b.X, dy = a.Y - b.Y;
    return std::sqrt(dx * dx + dy * dy);
}

bool InsideCity(const quarra::vector3d& p) {
    return p.X >= kCityMinX && p.X <= kCityMaxX && p.Y >= kCityMinY && p.Y <= kCityMaxY && p.Z >= kCityMinZ &&
           p.Z <= kCityMaxZ;
}

// The frame thread's queued tasks for one time slice: a pass may wait on them (batch materials
// are made there), so whoever waits for a pass on that thread runs them.
void RunMainThreadTasks() {
    quarra::IDevice* device = Application::GetDevice();
    // Without a device or a consumer nothing runs here, and the loops that call this simply poll
    // the pass again.
    if (quarra::CFrameTaskConsumer* consumer = device ? device->getFrameTaskConsumer() : nullptr) consumer->consume(false);
}

quarra::CSceneManager* SceneManager() {
    quarra::IDevice* device = Application::GetDevice();
    return device ? device->getSceneManager() : nullptr;
}

// The camera's view direction (target minus position), normalised; zero when they coincide.
quarra::vector3d ViewDirection(const quarra::ICameraSceneNode* camera) {
    quarra::vector3d d = camera->getTarget() - camera->getAbsolutePosition();
    return d.normalize();
}

// One component of a vertex attribute as a float, by the stream's value type; normalised
// integer types (normals) decode as GL does.
float Decode(const uint8_t* p, uint16_t type, bool normalized) {
    // Multi-byte values are copied out with memcpy because an attribute may start at any byte
    // offset inside its vertex, where a direct load of the type might be misaligned.
    switch (type) {
    case quarra::EVVT_FLOAT: {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    case quarra::EVVT_BYTE: {
        const float v = float(int8_t(*p));
        // Maps the whole signed range evenly onto -1..1: -128 gives -255/255 = -1 and 127 gives
        // 255/255 = 1. Zero has no exact code, as a stored 0 reads as 1/255.
        return normalized ? (2.f * v + 1.f) / 255.f : v;
    }
    case quarra::EVVT_UNSIGNED_BYTE:
        return normalized ? float(*p) / 255.f : float(*p);
    case quarra::EVVT_SHORT: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? (2.f * float(v) + 1.f) / 65535.f : float(v);
    }
    case quarra::EVVT_UNSIGNED_SHORT: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? float(v) / 65535.f : float(v);
    }
    default:
        return 0.f;
    }
}

// The inverse of Decode, with rounding to the nearest code. A normalised byte of 1.0 becomes (255
// - 1) / 2 = 127 and -1.0 becomes -128. The clamps matter after a rotation: a component that
// rounding pushed slightly past 1 would otherwise wrap round to the opposite sign.
void Encode(uint8_t* p, uint16_t type, bool normalized, float value) {
    switch (type) {
    case quarra::EVVT_FLOAT:
        std::memcpy(p, &value, 4);
        break;
    case quarra::EVVT_BYTE: {
        const float v = normalized ? (value * 255.f - 1.f) * 0.5f : value;
        *p = uint8_t(int8_t(std::clamp(std::lround(v), -128L, 127L)));
        break;
    }
    case quarra::EVVT_UNSIGNED_BYTE:
        *p = uint8_t(std::clamp(std::lround(normalized ? value * 255.f : value), 0L, 255L));
        break;
    case quarra::EVVT_SHORT: {
        const float v = normalized ? (value * 65535.f - 1.f) * 0.5f : value;
        const int16_t s = int16_t(std::clamp(std::lround(v), -32768L, 32767L));
        std::memcpy(p, &s, 2);
        break;
    }
    case quarra::EVVT_UNSIGNED_SHORT: {
        const uint16_t s = uint16_t(std::clamp(std::lround(normalized ? value * 65535.f : value), 0L, 65535L));
        std::memcpy(p, &s, 2);
        break;
    }
    default:
        break;
    }
}

// Reading and writing one attribute of a segment's vertices (x and y, and z for positions).
struct AttributeAccess {
    // Set as the last step of Init, so a stream that was refused halfway stays absent.
    // RotateVertices tests it to leave out normals.
    bool present = false;
    uint32_t offset = 0;  // inside a vertex
    uint16_t type = quarra::EVVT_NONE;
    uint32_t size = 0;    // of one component
    uint32_t components = 0;
    bool normalized = false;
    // Positions: stored v stands for v * scale + bias.
    float scale[3] = {1.f, 1.f, 1.f};
    float bias[3] = {0.f, 0.f, 0.f};
    // True when stored values are already the real ones, which lets Read and Write copy the float
    // without decoding or scaling.
    bool plainFloats = true;

    // Works out where the attribute lies in a vertex of this batch and how it is stored, or
    // returns false when it can't be read and written back. Everything is reset first, so one
    // object can serve batch after batch without keeping an earlier scale or type.
    bool Init(const quarra::SSegmentVertexView& view, uint32_t attribute, bool isNormal) {
        *this = AttributeAccess();
        const quarra::SVertexStream* s = view.Streams->findStream(attribute);
        // Turning needs both x and y, hence at least two components. The offset must not lie
        // before BlockBase, or the unsigned subtraction below would wrap to a huge value.
        if (s == view.Streams->getStreamsEnd() || s->ComponentCount < 2 || s->Offset < view.BlockBase) return false;
        size = quarra::getVertexValueTypeSize(s->ValueType);
        // The 32-bit integer types pass the size test, since they take four bytes like a float,
        // but Decode and Encode have no case for them; they are refused by name.
        if (size == 0 || size > 4 || s->ValueType == quarra::EVVT_INT || s->ValueType == quarra::EVVT_UNSIGNED_INT)
            return false;
        components = std::min<uint32_t>(s->ComponentCount, 3);
        offset = s->Offset - view.BlockBase;
        // An attribute that reached past the stride would read and write into the next vertex.
        if (offset + components * size > view.Stride) return false;
        type = s->ValueType;
        normalized = isNormal && type != quarra::EVVT_FLOAT;
        if (!isNormal && (view.Streams->Flags & quarra::CVertexStreams::EVSF_NORMALIZED_POSITION)) {
            const quarra::SVertexNormalizer& n = view.Streams->getNormalizers()[0];
            const float sc[3] = {n.Scale.X, n.Scale.Y, n.Scale.Z}, of[3] = {n.Offset.X, n.Offset.Y, n.Offset.Z};
            for (int i = 0; i < 3; ++i) {
                // Write divides by the scale, so a zero on any axis could not be turned back into
                // a stored value.
                if (sc[i] == 0.f) return false;
                scale[i] = sc[i];
                bias[i] = of[i];
            }
        }
        plainFloats = type == quarra::EVVT_FLOAT && scale[0] == 1.f && scale[1] == 1.f && bias[0] == 0.f &&
                      bias[1] == 0.f && scale[2] == 1.f && bias[2] == 0.f;
        present = true;
        return true;
    }
    // Component i (below components) of the vertex.
    float Read(const uint8_t* vertex, uint32_t i) const {
        if (plainFloats) {
            float f;
            std::memcpy(&f, vertex + offset + 4 * i, 4);
            return f;
        }
        // With scale 0.5 and bias 100, a stored 40 reads as 40 * 0.5 + 100 = 120, and Write takes
        // 120 back to (120 - 100) / 0.5 = 40.
        return Decode(vertex + offset + size * i, type, normalized) * scale[i] + bias[i];
    }
    void Write(uint8_t* vertex, uint32_t i, float value) const {
        if (plainFloats)
            std::memcpy(vertex + offset + 4 * i, &value, 4);
        else
            Encode(vertex + offset + size * i, type, normalized, (value - bias[i]) / scale[i]);
    }
};

// Turns the segment's vertices about the vertical axis through (centreX, centreY): positions'
// x and y, and normals' in their stream's encoding (when the batch has normals); each chunk's
// range is added to the uploads. The caller holds the mesh's state mutex.
void RotateVertices(const quarra::SSegmentVertexView& view, const quarra::SStreamedSegment& segment,
                    const AttributeAccess& position, const AttributeAccess& normal, uint32_t segmentId, float centreX,
                    float centreY, float angle, std::vector<quarra::CStreamedBatchMesh::SVertexRange>& uploads) {
    // A positive angle turns counter-clockwise seen from above: at 90 degrees a vertex one unit
    // along +X from the centre ends one unit along +Y. Height is never touched.
    const float c = std::cos(angle), s = std::sin(angle);
    for (const quarra::SVertexChunk* chunk = segment.VertexChunks; chunk; chunk = chunk->Next) {
        // Vertices fill only the part between Lead and Slack. A chunk of Size 1000 with Lead 8 and
        // Slack 32 has 960 bytes of them, which is 30 vertices at a stride of 32, starting 8 bytes
        // in.
        const uint32_t bytes = chunk->Size - chunk->Lead - chunk->Slack;
        const uint32_t offset = chunk->Offset + chunk->Lead;
        uint8_t* vertex = view.Pages + offset;
        // The bound stops before an incomplete vertex at the end of the range.
        for (uint32_t k = 0; k + view.Stride <= bytes; k += view.Stride, vertex += view.Stride) {
            // Both coordinates are read before either is written, because the new y still needs
            // the old x.
            const float x = position.Read(vertex, 0) - centreX, y = position.Read(vertex, 1) - centreY;
            position.Write(vertex, 0, centreX + x * c - y * s);
            position.Write(vertex, 1, centreY + x * s + y * c);
            if (normal.present) {
                const float nx = normal.Read(vertex, 0), ny = normal.Read(vertex, 1);
                normal.Write(vertex, 0, nx * c - ny * s);
                normal.Write(vertex, 1, nx * s + ny * c);
            }
        }
        // Only lists the changed range; the caller passes the whole list to queueVertexUploads.
        uploads.push_back({segmentId, offset, bytes});
    }
}

} // namespace

// --- the extension queues ---------------------------------------------------------------------

void World::AddSegmentExt(SegmentExt* ext) {
    if (!ext) return;
    kzf::LockGuard<kzf::Mutex> guard(queueMutex_);
    // An extension already waiting for removal is not queued, since processing that removal will
    // delete it.
    if (std::find(removeQueue_.begin(), removeQueue_.end(), ext) == removeQueue_.end()) addQueue_.push_back(ext);
}

void World::RemoveSegmentExt(SegmentExt* ext) {
    if (!ext) return;
    kzf::LockGuard<kzf::Mutex> guard(queueMutex_);
    auto it = std::find(addQueue_.begin(), addQueue_.end(), ext);
    if (it != addQueue_.end()) {
        *it = addQueue_.back();
        // The last entry fills the gap, so the queue does not keep the order in which extensions
        // arrived.
        addQueue_.pop_back();
    }
    // The removal is queued even if the addition was still waiting above, because it is the
    // removal that frees the extension.
    if (ext->tag == SegmentExt::kAliveTag) removeQueue_.push_back(ext);
}

size_t World::GetQueuedAddCount() const {
    kzf::LockGuard<kzf::Mutex> guard(queueMutex_);
    return addQueue_.size();
}

size_t World::GetQueuedRemoveCount() const {
    kzf::LockGuard<kzf::Mutex> guard(queueMutex_);
    return removeQueue_.size();
}

// Finds the part by comparing mesh pointers, cast to the interface type the extension stores. Null
// means the extension has no owner or its mesh belongs to none of the current parts.
CityPart* World::OwnerPart(const SegmentExt* ext) {
    if (!ext->owner) return nullptr;
    for (CityPart& part : parts_)
        if (part.batchMesh && static_cast<const quarra::IStreamedBatchMesh*>(part.batchMesh.get()) == ext->owner)
            return &part;
    return nullptr;
}

void World::HandOverSegmentExts() {
    // Gathered under the lock but deleted after it is released, so no destructor runs while
    // queueMutex_ is held.
    std::vector<SegmentExt*> orphans;
    {
        kzf::LockGuard<kzf::Mutex> guard(queueMutex_);
        {
            kzf::ProfileScope scope("World::UpdateStreaming::adding");
            for (SegmentExt* ext : addQueue_)
                if (CityPart* part = OwnerPart(ext)) part->toAdd.push_back(ext);
            // Additions whose mesh belongs to no part are dropped here without being deleted;
            // their later removal frees them as orphans.
            addQueue_.clear();
        }
        kzf::ProfileScope scope("World::UpdateStreaming::removing");
        for (SegmentExt* ext : removeQueue_) {
            if (CityPart* part = OwnerPart(ext))
                part->toRemove.push_back(ext);
            else
                orphans.push_back(ext);
        }
        removeQueue_.clear();
    }
    // Extensions of meshes that are no part's (an earlier run's) have no part to free them.
    for (SegmentExt* ext : orphans) delete ext;
}

// --- the parts ----------------------------------------------------------------------------------

void CityPart::ProcessRemovals() {
    kzf::ProfileScope scope("toRemove");
    if (toRemove.empty()) return;
    // One walk of toAdd for all of them, its order kept.
    const std::unordered_set<SegmentExt*> going(toRemove.begin(), toRemove.end());
    auto gone = [&going](SegmentExt* ext) { return going.count(ext) != 0; };
    // All lists are purged before the deletes below, so ProcessAdditions and the createBody loop
    // never meet a freed pointer. Callers hold the mesh's base mutex.
    toAdd.erase(std::remove_if(toAdd.begin(), toAdd.end(), gone), toAdd.end());
    applyQueue.erase(std::remove_if(applyQueue.begin(), applyQueue.end(), gone), applyQueue.end());
    for (SegmentExt* ext : toRemove) {
        // Only kind 1 is ever put into billboards by ProcessAdditions, so the other kinds need no
        // lookup there.
        if (ext->kind == 1) billboards.erase(ext);
        delete ext;
    }
    toRemove.clear();
}

// Sorts new extensions by kind: 1 joins the billboards, 0, 2 and 3 wait in applyQueue for their
// body, and 5 is prepared on the spot. A kind not named here is dropped from the list with no
// further effect.
void CityPart::ProcessAdditions() {
    kzf::ProfileScope scope("toadd");
    for (SegmentExt* ext : toAdd) {
        if (ext->kind == 1) {
            // An id of -1 names no segment to turn. The flag makes UpdateBillboards consider a new
            // billboard even while the view holds still.
            if (ext->owner && ext->id != -1) {
                ext->flags = uint16_t(ext->flags | SegmentExt::kFlagNeedsOrientation);
                billboards.insert(ext);
            }
        } else if (ext->kind == 0 || ext->kind == 2 || ext->kind == 3) {
            // The flag test keeps an extension that already has its body from being given a second
            // one.
            if (ext->bodyDef && !(ext->flags & SegmentExt::kFlagBody)) applyQueue.push_back(ext);
        } else if (ext->kind == 5) {
            ext->prepareKind5();
        }
    }
    toAdd.clear();
}

void CityPart::ReportStreaming() {
    // exchange reads and clears each counter in one step, so a count added by another thread at
    // that moment lands in the next report instead of being lost.
    const int32_t segmentsIn = tally.segmentsIn.exchange(0), segmentsOut = tally.segmentsOut.exchange(0);
    const int32_t batchesIn = tally.batchesIn.exchange(0), batchesOut = tally.batchesOut.exchange(0);
    const int32_t finerIn = tally.finerIn.exchange(0), finerOut = tally.finerOut.exchange(0);
    if (!(segmentsIn || segmentsOut || batchesIn || batchesOut || finerIn || finerOut)) return;
    kzf::Println("World: city part %s streamed %d segments in and %d out, %d batches in and %d out, %d finer levels of "
                 "detail in and %d out",
                 sceneName.c_str(), int(segmentsIn), int(segmentsOut), int(batchesIn), int(batchesOut), int(finerIn),
                 int(finerOut));
}

void CityPart::UpdateStreaming(const quarra::vector3d& centre, float radius, float secondRadius, float lodDistance) {
    kzf::ProfileScope scope("update streaming");
    if (!sceneNode || !batchMesh) return;
    // Sampled once for the whole call. A pass that ends a moment later is still treated as
    // running, and its successor starts in a later update.
    const bool running = !batchMesh->isPassDone();
    // The pass reads the camera and the distance: they change only between passes.
    if (lodStreaming && !running) {
        quarra::CSceneManager* scene = SceneManager();
        lodStreaming->setCamera(scene ? scene->getActiveCamera() : nullptr);
        lodStreaming->setBias(lodDistance);
    }
    {
        kzf::ProfileScope lock("lockmutex1");
        batchMesh->getBaseMutex().Lock();
    }
    // Removals come first, so an extension that was both added and removed since the last update
    // is gone before ProcessAdditions could queue it for a body.
    ProcessRemovals();
    ProcessAdditions();
    for (SegmentExt* ext : applyQueue) ext->createBody();
    applyQueue.clear();
    {
        kzf::ProfileScope unlock("unlock1");
        batchMesh->getBaseMutex().Unlock();
    }
    WorldTweakPage* page = World::GetInstance()->GetTweakPage();
    sceneNode->setVisible(!page || page->GetShowCity());

    World* world = World::GetInstance();
    const float d = HorizontalDistance(centre, processedCentre);
    if (running) {
        // This only asks the pass to stop. The processed values stay as they are, so the distance
        // is still large once the pass reports done, and a later update starts the new one.
        if (d > kAbortDistance) batchMesh->requestAbort();
        return;
    }
    requestedCentre = centre;
    // The radii are compared exactly. World::UpdateStreaming shrinks the radius with driving
    // speed, so within that speed band even a small change of speed is enough to start another
    // pass.
    if (d >= kReprocessDistance || radius != processedRadius || secondRadius != processedSecondRadius ||
        lodDistance != processedLodDistance || world->GetLodChanged() || forceProcess) {
        gridStreaming->setLoadRadius(radius);
        gridStreaming->setKeepRadius(secondRadius);
        gridStreaming->setCameraPosition(centre);
        // Remembers what this pass was started with; later updates and IsReady compare against
        // these values.
        processedCentre = centre;
        world->lastStreamingCentre_ = centre;
        processedRadius = radius;
        processedSecondRadius = secondRadius;
        processedLodDistance = lodDistance;
        forceProcess = false;
        kzf::ProfileScope process("mBatchMesh->process()");
        batchMesh->process();
    } else {
        kzf::ProfileScope clean("mBatchMesh->preClean()");
        batchMesh->preClean();
    }
}

void CityPart::AwaitPass() {
    if (!batchMesh) return;
    while (!batchMesh->isPassDone()) {
        RunMainThreadTasks();
        // Tested again because the tasks just run may have been what the pass was waiting for,
        // which saves a needless sleep.
        if (!batchMesh->isPassDone()) kzf::Sleep(1);
    }
    batchMesh->preClean();
}

void CityPart::AwaitFirstPass() {
    if (!batchMesh) return;
    // The old part's geometry is gone (the two share the streaming buffer), so until this pass
    // is over nothing of the city would be drawn: the switch costs one longer frame instead of
    // several empty ones.
    const auto start = std::chrono::steady_clock::now();
    // Waits with Sleep(0) where AwaitPass sleeps a millisecond per round, trading processor time
    // for a shorter frame. The tasks must run in the loop, as the pass may depend on them.
    while (!batchMesh->isPassDone()) {
        RunMainThreadTasks();
        kzf::Sleep(0);
    }
    // Levels of detail hide and show segments through the mesh's queue.
    batchMesh->preClean();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    kzf::Println("World: city part %s's first pass after the switch took %lld ms", sceneName.c_str(),
                 static_cast<long long>(ms.count()));
}

// --- the world ----------------------------------------------------------------------------------

void World::UpdateStreaming(quarra::vector3d centre, float radius, float secondRadius) {
    kzf::ProfileScope scope("World::UpdateStreaming");
    const PerformanceProfile* profile = GetPerformanceProfile();
    PlayerStandIn* player = Player::GetInstance();
    quarra::ICameraSceneNode* camera = CameraManager::GetInstance()->GetActiveCameraNode();
    // Aiming shifts the centre along the view: with a modifier of 50 and a view along +X, X grows
    // by 50. This happens before the part is chosen, so aiming across the border of the city box
    // can switch parts.
    if (player->isAiming() && camera) centre += ViewDirection(camera) * float(profile->snipingViewRangeMod);

    HandOverSegmentExts();

    CityPart* previous = activePart_;
    if (!parts_.empty()) {
        insideCity_ = InsideCity(centre);
        // With a single part the first is used everywhere, whatever the box says. The driving
        // look-ahead is added further down and has no influence on this choice.
        activePart_ = insideCity_ || parts_.size() < 2 ? &parts_[0] : &parts_[1];
    }
    // Also true the first time a part is chosen. There is then no previous part to report or
    // clear, but the new one is still forced to process and waited for.
    const bool switched = activePart_ != previous;
    if (switched && previous && activePart_)
        kzf::Println("World: the streaming centre (%.0f, %.0f, %.0f) is %s the city box: streaming switches from city "
                     "part %s to %s",
                     double(centre.X), double(centre.Y), double(centre.Z), insideCity_ ? "inside" : "outside",
                     previous->sceneName.c_str(), activePart_->sceneName.c_str());
    // The byte counts are taken only between passes; while one runs, the counters keep showing the
    // last values.
    if (activePart_ && activePart_->batchMesh && activePart_->batchMesh->isPassDone()) {
        streamingUsed_ = activePart_->batchMesh->getUsedVertexBytes();
        streamingOverflow_ = activePart_->batchMesh->getOverflowVertexBytes();
    }
    SetDebugCounter("streaming.used", streamingUsed_);
    SetDebugCounter("streaming.overflow", streamingOverflow_);

    for (CityPart& part : parts_) {
        // Inactive parts get only their removals processed. Their additions stay in toAdd until
        // the part is active again.
        if (&part == activePart_ || !part.batchMesh) continue;
        {
            kzf::LockGuard<kzf::Mutex> guard(part.batchMesh->getBaseMutex());
            part.ProcessRemovals();
        }
        if (!part.sceneNode || !switched || &part != previous) continue;
        // The two parts share the streaming buffer: the old one lets go of all its geometry.
        while (!part.batchMesh->isPassDone()) {
            RunMainThreadTasks();
            kzf::Sleep(0);
        }
        // The part's last pass has ended by now, so it cannot bring in more geometry after the
        // clear.
        part.sceneNode->remove();
        part.batchMesh->clear(0);
        part.tally.DropFinerLevels();
    }

    if (CityPart* part = activePart_; part && part->sceneNode) {
        const quarra::vector3d velocity(player->velocity[0], player->velocity[1], player->velocity[2]);
        const float speed = velocity.getLength();
        quarra::vector3d dir = velocity;
        dir.normalize();
        if (player->IsDriving()) {
            // A fixed distance along the direction of travel, whatever the speed. When the player
            // stands still the direction is zero and the centre stays put.
            if (profile->streamingLookAheadFactor > 0.f) centre += dir * profile->streamingLookAheadFactor;
            float e = 1.f;
            const float low = float(profile->streamingReduxSpeed1), high = float(profile->streamingReduxSpeed2);
            // Looking back within roughly 41 degrees of straight behind (dot product -0.75 or
            // less) keeps the full radius, because the scenery behind is then what the camera
            // sees.
            if (speed > low && camera && ViewDirection(camera).dotProduct(dir) > -0.75f) {
                const float minimum = profile->streamingReduxMinRadiusFactor;
                // Falls linearly from 1 at the low speed to the minimum at the high one. With 20,
                // 60 and a minimum of 0.5, a speed of 40 gives 1 - 20 * 0.5 / 40 = 0.75. The
                // division is reached only when high is above low.
                e = speed > high ? minimum : 1.f - (speed - low) * (1.f - minimum) / (high - low);
            }
            // Needs the full radius, so it comes before the scaling. For e = 0.75 and a radius of
            // 400, the centre moves 100 ahead and the radius becomes 300: the reach ahead stays
            // 400, while behind it drops to 200.
            centre += dir * ((1.f - e) * radius);
            radius *= e;
        }
        // The node has no parent when a switch away from this part removed it earlier, so it is
        // attached again on return.
        if (!part->sceneNode->getParent())
            if (quarra::CSceneManager* scene = SceneManager()) scene->getRootSceneNode()->addChild(part->sceneNode.get());
        if (switched) {
            // Without this, coming back near the centre of the part's last pass could look like no
            // move at all, although its geometry was cleared when it was left.
            part->forceProcess = true;
            part->batchMesh->getAllocator().reset();
        }
        if (lodWritePending_) WritePendingLodMembers();
        // Scales only the level-of-detail distance: radius 400 and a value of 0.5 give 200, while
        // the load radius stays 400. Without a page the factor is 1.
        const float factor = tweakPage_ ? tweakPage_->GetForceLowestLod() : 1.f;
        part->UpdateStreaming(centre, radius, secondRadius, radius * factor);
        if (switched) part->AwaitFirstPass();
        else if (awaitsEveryPass_ && part->batchMesh && !part->batchMesh->isPassDone()) part->AwaitPass();
    }
    lodChanged_ = false;
    // What the finished passes brought and took, once each.
    for (CityPart& part : parts_)
        if (part.batchMesh && part.batchMesh->isPassDone()) part.ReportStreaming();
    CStreamTextureManager::GetInstance()->Update();
}

// Tests textures, then collision bodies still to be created, then geometry. The tweak page can
// switch off each test separately; without a page all three apply. The loops cover inactive parts
// as well.
bool World::IsReady() const {
    const WorldTweakPage* page = tweakPage_.get();
    if (!(page && page->GetOverrideTextureLoading()) && CStreamTextureManager::GetInstance()->DidWork()) return false;
    if (!(page && page->GetOverrideCollisionLoading())) {
        for (const CityPart& part : parts_) {
            if (!part.batchMesh) continue;
            // applyQueue is filled and emptied under this mutex in CityPart::UpdateStreaming.
            kzf::LockGuard<kzf::Mutex> guard(part.batchMesh->getBaseMutex());
            if (!part.applyQueue.empty()) return false;
        }
    }
    if (!(page && page->GetOverrideGeometryLoading())) {
        for (const CityPart& part : parts_) {
            if (!part.batchMesh) continue;
            if (!part.batchMesh->isPassDone()) return false;
            // Written as "not less than" so that a distance that is not a number also counts as
            // not ready.
            if (!(HorizontalDistance(part.requestedCentre, part.processedCentre) < kReprocessDistance)) return false;
        }
    }
    return true;
}

// --- billboards ---------------------------------------------------------------------------------

void World::UpdateBillboards() {
    kzf::ProfileScope scope("updateBillboards");
    if (activePart_) activePart_->UpdateBillboards(CameraManager::GetInstance()->GetActiveCameraNode());
}

void CityPart::UpdateBillboards(const quarra::ICameraSceneNode* camera) {
    if (!camera || billboards.empty() || !batchMesh) return;
    World* world = World::GetInstance();
    const quarra::vector3d eye = camera->getAbsolutePosition();
    quarra::vector3d v = camera->getTarget() - eye;
    // Billboards turn only about the vertical axis, so looking up or down must not count as a
    // turn.
    v.Z = 0.f;
    v.normalize();
    const bool turned = std::fabs(world->billboardDirection_.dotProduct(v)) <= kTurnCosine;
    // The reference moves only when the limit is passed, so slow turns add up: at 3 degrees a
    // frame, the second frame is 6 degrees off and triggers the update.
    if (turned) world->billboardDirection_ = v;
    const bool onTurnOnly = GetPerformanceProfile()->useBillboardOptim;
    const float far = camera->getFarValue();
    const float farSquared = far * far;

    // ProcessRemovals and ProcessAdditions change billboards under this mutex, so the walk below
    // holds it too. It is taken before the state mutex.
    kzf::LockGuard<kzf::Mutex> guard(batchMesh->getBaseMutex());
    // The vertices belong to the mesh: no segment comes or goes while they turn.
    kzf::LockGuard<kzf::Mutex> state(batchMesh->getStateMutex());
    // Billboards of one batch share its layout.
    uint32_t layoutBatch = 0xFFFFFFFFu;
    bool layoutUsable = false;
    quarra::SSegmentVertexView view;
    AttributeAccess position, normal;
    billboardUploads.clear();
    for (SegmentExt* ext : billboards) {
        if (!turned && !(ext->flags & SegmentExt::kFlagNeedsOrientation) && onTurnOnly) continue;
        const quarra::SStreamedSegment* segment = batchMesh->findSegmentHeld(uint32_t(ext->id));
        // The flag is still set at this point, so a billboard whose segment is not loaded yet is
        // tried again each frame until it arrives.
        if (!segment) continue;
        ext->flags = uint16_t(ext->flags & ~SegmentExt::kFlagNeedsOrientation);
        const quarra::vector3d c = segment->Box.getCenter();
        const float dx = c.X - eye.X, dy = c.Y - eye.Y;
        if (dx * dx + dy * dy >= farSquared) continue;
        // A negative dot product with the horizontal view direction means the centre lies behind
        // the camera.
        if (v.X * dx + v.Y * dy < 0.f) continue;
        if (segment->BatchId != layoutBatch) {
            layoutBatch = segment->BatchId;
            layoutUsable = batchMesh->getBatchVerticesHeld(layoutBatch, view) &&
                           position.Init(view, quarra::EVA_POSITION, false) && position.components >= 3;
            // Normals are optional: if this Init fails, the positions are still turned. Unreadable
            // positions rule out the whole batch.
            if (layoutUsable) normal.Init(view, quarra::EVA_NORMAL, true);
        }
        if (!layoutUsable) continue;
        // The quad's facing from its first four positions and the horizontal way to the camera.
        quarra::vector3d p[4];
        uint32_t n = 0;
        // The four corners may be spread over several chunks, for instance three in the first and
        // one in the next.
        for (const quarra::SVertexChunk* chunk = segment->VertexChunks; chunk && n < 4; chunk = chunk->Next) {
            const uint32_t count = (chunk->Size - chunk->Lead - chunk->Slack) / view.Stride;
            const uint8_t* vertex = view.Pages + chunk->Offset + chunk->Lead;
            for (uint32_t k = 0; k < count && n < 4; ++k, ++n, vertex += view.Stride)
                p[n] = quarra::vector3d(position.Read(vertex, 0), position.Read(vertex, 1), position.Read(vertex, 2));
        }
        if (n < 4) continue;
        // The quad's normal from its diagonals (towards the side it is wound counter-clockwise
        // from), horizontally.
        const quarra::vector3d facing = (p[2] - p[0]).crossProduct(p[3] - p[1]);
        const float fx = facing.X, fy = facing.Y;
        const float fl = std::sqrt(fx * fx + fy * fy);
        const float tx = -dx, ty = -dy;
        const float tl = std::sqrt(tx * tx + ty * ty);
        // Nothing to face for a flat quad or a camera right above the centre.
        if (fl == 0.f || tl == 0.f) continue;
        // Rounding can push the quotient just past 1, for which acos would return not-a-number.
        const float cosine = std::clamp((fx * tx + fy * ty) / (fl * tl), -1.f, 1.f);
        float angle = std::acos(cosine);
        // acos gives no direction, so the sign comes from the 2D cross product. Facing (0,-1) with
        // the camera towards (1,0) gives 0 - (-1 * 1) = 1, so the angle stays +90 degrees, which
        // RotateVertices turns into (1,0).
        if (fx * ty - fy * tx < 0.f) angle = -angle;
        if (std::fabs(angle) < kMinBillboardAngle) continue;
        RotateVertices(view, *segment, position, normal, uint32_t(ext->id), c.X, c.Y, angle, billboardUploads);
    }
    if (!billboardUploads.empty()) batchMesh->queueVertexUploads(billboardUploads.data(), billboardUploads.size());
}

// Turns one loaded segment by an angle in radians about a centre the caller picks, with no check
// of distance or view. Returns false, with nothing changed, when the segment is not loaded or its
// positions can't be read.
bool CityPart::RotateBillboard(uint32_t segmentId, float centreX, float centreY, float angle) {
    if (!batchMesh) return false;
    kzf::LockGuard<kzf::Mutex> state(batchMesh->getStateMutex());
    const quarra::SStreamedSegment* segment = batchMesh->findSegmentHeld(segmentId);
    quarra::SSegmentVertexView view;
    AttributeAccess position, normal;
    if (!segment || !batchMesh->getBatchVerticesHeld(segment->BatchId, view) ||
        !position.Init(view, quarra::EVA_POSITION, false))
        return false;
    normal.Init(view, quarra::EVA_NORMAL, true);
    // The list is shared with UpdateBillboards as scratch space; both fill it while holding the
    // state mutex.
    billboardUploads.clear();
    RotateVertices(view, *segment, position, normal, segmentId, centreX, centreY, angle, billboardUploads);
    batchMesh->queueVertexUploads(billboardUploads.data(), billboardUploads.size());
    billboardUploads.clear();
    return true;
}
