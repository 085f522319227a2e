// Street props knocked over by vehicles.
#include "Game/World/KnockedProps.h"

#include "Batching/BatchParts.h"
#include "Batching/SegmentExt.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/World/PhysicQueries.h"

#include "kzf/thread/Mutex.h"
#include "physics/Body.h"
#include "physics/Fixture.h"

#include <cmath>

using quarra::vector3d;

namespace {

// The records never move; g_active holds a pointer to each exactly once. The first g_count
// pointers are the active records, the rest are free, so taking and returning only reorder
// pointers.
KnockedProp g_records[KnockedPropPool::kSize];
KnockedProp* g_active[KnockedPropPool::kSize];
// Below zero the pointer array is still unfilled, and Take or Update fills it first.
int32_t g_count = -1;
kzf::Mutex g_mutex(kzf::Mutex::Default);

constexpr float kPi = 3.14159265358979f;
// Below this speed term (mass / 1000 · speed²) a prop stands up to the player's car.
constexpr float kKnockThreshold = 5.5555553f;

// The motion constants by the segment's kind: rise per millisecond per unit of hitting speed,
// horizontal displacement factor and turn per millisecond.
struct Motion {
    float rise;
    float shift;
    float turn;
};

// For a frame of 16 ms at a speed term of 5, kind 1 rises 16 * 0.08 * 5 = 6.4 units and turns 4
// degrees; any other kind rises 3.2 units and turns 8 degrees.
Motion motionOf(int16_t kind) {
    if (kind == 1) return {0.08f, 3.0f, kPi / 720.0f};
    return {0.04f, 1.0f, kPi / 360.0f};
}

// Fills the pointer array (under the mutex).
void fillLocked() {
    for (int32_t i = 0; i < KnockedPropPool::kSize; ++i) g_active[i] = &g_records[i];
    g_count = 0;
}

} // namespace

// --- the record ------------------------------------------------------------------------------

bool KnockedProp::Start() {
    if (!segment) return false;
    // Linked before any part is collected: KnockOverProp refuses a segment that has a record, and
    // Release clears the link again if Start fails.
    segment->knocked = this;
    partCount = 0;
    batchMesh = nullptr;
    batchSegmentId = -1;
    node = segment->node;
    if (segment->flags & SegmentExt::kFlagBatchParts) {
        const void* mesh = segment->owner;
        if (!mesh) return false;
        BatchParts::SegmentEntry* entry = BatchParts::FindSegment(mesh, segment->id);
        if (entry) {
            // The first group with at least one part held by the node wins; later groups are not
            // mixed in. Parts beyond kMaxParts are left where they are.
            for (size_t g = 0; g < entry->groups.size() && partCount == 0; ++g) {
                for (int32_t id : entry->groups[g]) {
                    if (partCount == kMaxParts) break;
                    if (BatchParts::HoldsPart(node.get(), id, true)) parts[partCount++].partId = id;
                }
                if (partCount > 0) {
                    // Release sets this index back to 255 through the mesh and segment id
                    // remembered here.
                    entry->groupIndex = uint8_t(g);
                    batchMesh = mesh;
                    batchSegmentId = segment->id;
                }
            }
        }
    } else {
        // A segment of its own: its one part, drawn by its node.
        parts[0].partId = segment->partId;
        partCount = 1;
    }
    if (partCount == 0) return false;
    Launch();
    return true;
}

void KnockedProp::Launch() {
    if (propFixture) {
        ph::phBody* prop = propFixture->GetBody();
        // Every fixture of the body is switched off, not just the touched one, or the vehicle
        // would still run into the others.
        for (ph::phFixture* f = prop->GetFixtureList(); f; f = f->GetNext()) f->SetFilterData(ph::Filter{0, 0, 0});
        if (hittingFixture) {
            ph::phBody* hitting = hittingFixture->GetBody();
            // A static body has no speed to give back.
            if (hitting->GetType() != ph::kStaticBody) {
                hitting->linearVelocity = ph::Vec2(hitVelocity[0], hitVelocity[1]);
                // Writing the velocity field does not wake a sleeping body by itself. A zero
                // velocity leaves its sleep state alone.
                if (hitVelocity[0] != 0.0f || hitVelocity[1] != 0.0f) hitting->SetAwake(true);
            }
        }
        // Done with once the collision is off. The hitting fixture stays, because
        // FindByHittingFixture looks records up by it until Release.
        propFixture = nullptr;
    }
    for (int32_t i = 0; i < partCount; ++i) {
        SavedPart& part = parts[i];
        if (!BatchParts::HoldsPart(node.get(), part.partId, false)) continue;
        quarra::box3d box;
        BatchParts::GetPartBox(node.get(), part.partId, box);
        // Saved before the first Update moves anything; Release puts exactly these values back.
        part.boxMin = box.MinEdge;
        part.boxMax = box.MaxEdge;
        BatchParts::GetPartShape(node.get(), part.partId, part.shape);
    }
}

void KnockedProp::Update(int32_t dt) {
    // Without its segment the record has nothing left to move or restore, so it just goes back to
    // the pool.
    if (!segment) {
        Release();
        return;
    }
    const Motion motion = motionOf(segment->kind);
    // Whole units of each axis are summed: a velocity of (3.9, -2.7) counts as 3 + 2 = 5, and one
    // below 1 on both axes gives no rise at all.
    const float speed = std::fabs(std::trunc(hitVelocity[0])) + std::fabs(std::trunc(hitVelocity[1]));
    // The same horizontal shift every frame, whatever its length.
    const vector3d delta(launchVelocity[0] * motion.shift, launchVelocity[1] * motion.shift,
                         float(dt) * motion.rise * speed);
    // Tumbling away from the vehicle: about the horizontal axis across its direction.
    quarra::quaternion turn;
    const float axisLength = std::sqrt(hitVelocity[0] * hitVelocity[0] + hitVelocity[1] * hitVelocity[1]);
    // A zero velocity has no direction to tumble in; the test also keeps the division below from
    // dividing by zero.
    if (axisLength > 0.0f) {
        const float half = 0.5f * float(dt) * motion.turn;
        const float s = std::sin(half) / axisLength;
        // Dividing the sine by the length makes the axis a unit vector: a velocity of (3, 4) turns
        // about (-0.8, 0.6, 0).
        turn = quarra::quaternion(-hitVelocity[1] * s, hitVelocity[0] * s, 0.0f, std::cos(half));
    }
    int32_t updated = 0;
    for (int32_t i = 0; i < partCount; ++i) {
        const int32_t id = parts[i].partId;
        // A part the node no longer holds is passed over; when none is left, updated stays 0 and
        // the record is released early.
        if (!BatchParts::HoldsPart(node.get(), id, false)) continue;
        ++updated;
        quarra::box3d box;
        BatchParts::GetPartBox(node.get(), id, box);
        // Taken before the box is shifted, so the transform gets the centre of the part's old
        // place along with the shift.
        const vector3d centre = box.getCenter();
        box.MinEdge += delta;
        box.MaxEdge += delta;
        BatchParts::SetPartBox(node.get(), id, box);
        BatchParts::SetPartTransform(node.get(), id, delta, centre, turn);
    }
    lifetime -= dt;
    // The comparison is strict: with steps of 16 ms the 2000 ms reach 0 after 125 updates, and the
    // 126th releases the record.
    if (lifetime < 0 || updated == 0) {
        BatchParts::MarkBatchesChanged();
        lifetime = 0;
        // Must stay the last step: the record is back in the pool afterwards, and its place in
        // g_active may hold another one.
        Release();
    }
}

void KnockedProp::Release() {
    if (segment) {
        // Unlinked whatever its tag: a segment left pointing here would return this record
        // again from its destructor while it flies for another prop.
        if (segment->knocked == this) segment->knocked = nullptr;
        if (segment->tag == SegmentExt::kAliveTag) {
            BatchParts::ShowSegmentInLod(node.get(), segment->id);
            for (int32_t i = 0; i < partCount; ++i) {
                SavedPart& part = parts[i];
                if (BatchParts::HoldsPart(node.get(), part.partId, false)) {
                    BatchParts::RestorePartShape(node.get(), part.partId, part.shape);
                    BatchParts::SetPartBox(node.get(), part.partId, quarra::box3d(part.boxMin, part.boxMax));
                }
                // Swapping with an empty vector frees the storage; clear would keep its capacity
                // in the pooled record.
                std::vector<vector3d>().swap(part.shape);
            }
            if (batchMesh)
                if (BatchParts::SegmentEntry* entry = BatchParts::FindSegment(batchMesh, batchSegmentId))
                    entry->groupIndex = 255;
        }
    }
    propFixture = nullptr;
    hittingFixture = nullptr;
    segment = nullptr;
    node = nullptr;
    batchMesh = nullptr;
    batchSegmentId = -1;
    // Last, because from here on Take may hand the record out again; its fields must already be
    // cleared.
    KnockedPropPool::Return(this);
}

// --- the pool --------------------------------------------------------------------------------

KnockedProp* KnockedPropPool::Take() {
    g_mutex.Lock();
    if (g_count < 0) fillLocked();
    KnockedProp* record = nullptr;
    // The pointer at g_count is the first free one; raising the count makes it active.
    if (g_count < kSize) record = g_active[g_count++];
    g_mutex.Unlock();
    // Filled outside the mutex, since no other Take can return this record now. The velocities are
    // not reset; KnockOverProp writes them.
    if (record) {
        record->propFixture = nullptr;
        record->hittingFixture = nullptr;
        record->segment = nullptr;
        record->node = nullptr;
        record->partCount = 0;
        record->lifetime = KnockedProp::kLifetimeMs;
    }
    return record;
}

void KnockedPropPool::Return(KnockedProp* record) {
    g_mutex.Lock();
    // Only an active record goes back: returning a free one would drop a record still flying.
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_active[i] != record) continue;
        // The record swaps places with the last active one, then the count drops: returning B from
        // A B C D leaves A D C active and B first among the free. The order of the active records
        // is therefore not kept.
        g_active[i] = g_active[g_count - 1];
        g_active[g_count - 1] = record;
        --g_count;
        break;
    }
    g_mutex.Unlock();
}

// Unlike Release this touches no node or part, so it can be used while the segment is being
// destroyed.
void KnockedPropPool::Remove(KnockedProp* record) {
    if (!record) return;
    if (record->segment && record->segment->knocked == record) record->segment->knocked = nullptr;
    record->segment = nullptr;
    Return(record);
}

void KnockedPropPool::Update(int32_t dt) {
    if (g_count < 0) {
        g_mutex.Lock();
        // Tested again under the mutex: Take may have filled the array meanwhile, and a second
        // fill would set the count to 0 over a record in use.
        if (g_count < 0) fillLocked();
        g_mutex.Unlock();
        return;
    }
    for (int32_t i = 0; i < g_count; ++i) g_active[i]->Update(dt);
}

KnockedProp* KnockedPropPool::FindByHittingFixture(const ph::phFixture* fixture) {
    if (!fixture) return nullptr;
    for (int32_t i = 0; i < g_count; ++i)
        if (g_active[i]->hittingFixture == fixture) return g_active[i];
    return nullptr;
}

// Each Release lowers g_count through Return, which ends the loop. Working from the end, the
// returned record is already the last active one and nothing is reordered.
void KnockedPropPool::ReleaseAll() {
    while (g_count > 0) g_active[g_count - 1]->Release();
}

int32_t KnockedPropPool::GetCount() {
    g_mutex.Lock();
    const int32_t count = g_count;
    g_mutex.Unlock();
    return count;
}

KnockedProp* KnockedPropPool::GetActive(int32_t index) {
    // The range test also covers a count of -1, for which any index gives null.
    return index >= 0 && index < g_count ? g_active[index] : nullptr;
}

void KnockedPropPool::Reset() {
    g_mutex.Lock();
    for (KnockedProp& record : g_records) {
        // Unlinked before the record is overwritten, while it still knows its segment.
        if (record.segment && record.segment->knocked == &record) record.segment->knocked = nullptr;
        record = KnockedProp();
    }
    // Makes the next Take or Update fill the pointer array afresh, in record order.
    g_count = -1;
    g_mutex.Unlock();
}

// --- the contact listener's knock-over rule ------------------------------------------------------

bool KnockOverProp(ph::phFixture* self, ph::phFixture* other, SegmentExt* segment) {
    // A prop already flying is not knocked again (a second fixture of the same car may touch it
    // in the same step, before its fixtures are switched off).
    if (!segment || segment->knocked) return false;
    ph::phBody* hitting = other->GetBody();
    LevelObject* hitter = GetFixtureOwner(other);
    LevelObject* player = GetPlayerObject();
    float threshold = kKnockThreshold;
    if (IsVehicleObject(hitter)) {
        LevelObject* driver = VehicleDriverOf(hitter);
        // A vehicle without a driver keeps the full threshold, as does the player's.
        if (driver && driver != player) threshold = 0.0f;
    }
    const ph::Vec2 v = hitting->linearVelocity;
    // With a mass of 1000 a speed of 6 gives 36, above the limit of about 30.86, and knocks the
    // prop over; a speed of 5 gives 25 and does not. Being strict, the test refuses a body at rest
    // even when the threshold is 0.
    if (!(hitting->mass / 1000.0f * v.LengthSquared() > threshold * threshold)) return false;
    KnockedProp* record = KnockedPropPool::Take();
    if (!record) return false;
    record->propFixture = self;
    record->hittingFixture = other;
    record->hitVelocity[0] = v.x;
    record->hitVelocity[1] = v.y;
    const ph::Vec2 d = self->GetBody()->GetPosition() - hitting->GetPosition();
    // Points from the hitting body to the prop with a fixed upward share, then takes the hitting
    // speed as its length: an offset of (1, 0) at speed 10 gives about (8.9, 0, 4.5).
    vector3d launch(d.x * 100.0f, d.y * 100.0f, 50.0f);
    launch.normalize();
    launch *= v.Length();
    record->launchVelocity[0] = launch.X;
    record->launchVelocity[1] = launch.Y;
    record->launchVelocity[2] = launch.Z;
    // Start reads the segment and Launch reads the fixtures and hit velocity, so all of them are
    // set before Start is called.
    record->segment = segment;
    record->lifetime = KnockedProp::kLifetimeMs;
    if (hitter && player && hitter == CurrentVehicleOf(player)) Achievements::GetInstance()->CountContactEvent();
    if (record->Start()) return true;
    // Undoes the link Start made, so that the prop can be hit again, and gives the record back.
    record->Release();
    return false;
}
