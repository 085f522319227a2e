#pragma once
// Street props knocked over by vehicles: a fixed pool of ten records. A record switches the
// prop's collision off, gives the vehicle its speed back and lets the prop's visible parts fly
// and tumble for two seconds, then restores them and returns to the pool.
//
// Records are taken and returned under the pool's mutex; the per-frame update walks the active
// records without it. The callers run on the game thread, apart from the segment records'
// destruction, which returns records through Remove.
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"
#include "quarra/scene/ISceneNode.h"

#include <cstdint>
#include <vector>

class SegmentExt;
namespace ph {
class phFixture;
}

class KnockedProp {
public:
    static constexpr int32_t kMaxParts = 8;
    static constexpr int32_t kLifetimeMs = 2000;

    struct SavedPart {
        int32_t partId = -1;
        quarra::vector3d boxMin;
        quarra::vector3d boxMax;
        std::vector<quarra::vector3d> shape;
    };

    // Collects the segment's parts and launches them; false when nothing could be collected
    // (the caller then releases the record).
    bool Start();
    // Switches the prop's fixtures off, gives the hitting body its velocity back and saves the
    // parts' boxes and shapes.
    void Launch();
    // Moves and turns the parts for dt milliseconds; releases the record when its time is up or
    // no part is left.
    void Update(int32_t dt);
    // Restores the parts, unlinks the segment and returns the record to the pool.
    void Release();

    ph::phFixture* propFixture = nullptr;
    ph::phFixture* hittingFixture = nullptr;
    float hitVelocity[2] = {0.0f, 0.0f};
    float launchVelocity[3] = {0.0f, 0.0f, 0.0f};
    SegmentExt* segment = nullptr;
    quarra::RefPtr<quarra::ISceneNode> node;
    int32_t partCount = 0;
    SavedPart parts[kMaxParts];
    int32_t lifetime = 0;
    // The batch mesh and segment id whose entry's group index the record set (null: the parts
    // did not come from the batch mesh).
    const void* batchMesh = nullptr;
    int32_t batchSegmentId = -1;
};

class KnockedPropPool {
public:
    static constexpr int32_t kSize = 10;

    // A free record made active, or null when all ten are in use.
    static KnockedProp* Take();
    // Updates every active record; a record released meanwhile is replaced in its place by the
    // last active one, which waits for the next frame.
    static void Update(int32_t dt);
    // Returns a record without restoring anything (the segment record is going).
    static void Remove(KnockedProp* record);
    // The active record whose hitting fixture this is, or null.
    static KnockedProp* FindByHittingFixture(const ph::phFixture* fixture);
    // Releases every active record (the world is going).
    static void ReleaseAll();

    // -1 until the pointer array is first filled, then the number of active records.
    static int32_t GetCount();
    static KnockedProp* GetActive(int32_t index);
    // Every record inactive and cleared, the count back to -1 (tests).
    static void Reset();

private:
    friend class KnockedProp;
    // Unlinks an active record (under the mutex); nothing for a record that is not active.
    static void Return(KnockedProp* record);
};

// The contact listener's rule for a knock-over street prop (self) touched by another body:
// a vehicle driven by somebody other than the player knocks it over at any speed, anything else
// only when (mass / 1000) · speed² exceeds 5.5555553²; a record of the pool is filled and
// started (nothing happens when all are in use). True when the prop was knocked over.
bool KnockOverProp(ph::phFixture* self, ph::phFixture* other, SegmentExt* segment);
