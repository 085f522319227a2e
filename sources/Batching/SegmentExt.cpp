/*
 * Turns extension blocks into SegmentExt records and manages their bodies and release. The three
 * read functions share readInto, which parses a block with readBlock, counts the record and
 * registers it with the world unless its kind is -1. A parse error drops the whole record, since
 * it is held by a unique_ptr until it is complete. The release functions lower the same counter
 * the matching read raised, then give the record to the world. Levels take their group id from the
 * object read before them, so an object must be read before its own levels and those before the
 * next object.
 */
#include "Batching/SegmentExt.h"

#include "Batching/ReadWriteStream.h"
#include "Game/Varkon/DayTime.h"
#include "Game/World/KnockedProps.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/World.h"

#include "physics/World.h"

#include "quarra/core/Log.h"
#include "quarra/io/IReadFile.h"

#include "kzf/memory/Memory.h"

#include <cctype>
#include <cstring>

std::atomic<int32_t> SegmentExt::gNumInst{0};
std::atomic<int32_t> SegmentExt::gNum{0};
std::atomic<int32_t> SegmentExt::gNumGroup{0};
std::atomic<int32_t> SegmentExt::gNumGroupLod{0};
std::atomic<int32_t> SegmentExt::gAllocated{0};

namespace {

// The object index of the level-of-detail object read last; its levels take it over.
int32_t g_lastObjectIndex = -1;

// The smallest fixture has no shape data: kind byte, density, restitution, category bits and mask
// bits, 13 bytes together.
constexpr uint32_t kMinFixtureBytes = 1 + 4 + 4 + 2 + 2;
// Four uint16 values and the flag byte.
constexpr uint32_t kEntryBytes = 9;

// Reads one extension block; null (with the reason in `error`) when the block is broken.
// `present` tells whether the block held a record at all.
std::unique_ptr<SegmentExt> readBlock(ReadWriteStream& in, quarra::IStreamedBatchMesh* owner, int32_t id,
                                      int32_t groupId, bool& present, const char*& error) {
    present = false;
    error = nullptr;
    uint8_t flag = 0;
    if (!in.readU8(flag)) {
        // No bytes at all is no extension.
        if (in.BytesRead != 0) error = "cut short";
        return nullptr;
    }
    if (!flag) return nullptr;
    present = true;
    std::unique_ptr<SegmentExt> ext(new (0, 0, "Batching/SegmentExt", __LINE__) SegmentExt(owner, id, groupId));
    int32_t storedId = 0;
    uint8_t hasBody = 0;
    if (!in.readI16(ext->kind) || !in.readU16(ext->flags) || !in.readI32(storedId) || !in.readU8(hasBody)) {
        error = "cut short";
        return nullptr;
    }
    // The id from the block replaces the one given to the constructor; readInto puts the caller's
    // id back when setId is true.
    ext->id = storedId;
    if (hasBody) {
        auto body = std::make_unique<SBodyRecord>();
        uint8_t hasUser = 0;
        uint32_t fixtureCount = 0;
        if (!in.readF32(body->def.angle) || !in.readF32(body->def.position.x) || !in.readF32(body->def.position.y) ||
            !in.readU8(hasUser)) {
            error = "cut short";
            return nullptr;
        }
        if (hasUser) {
            body->userData = std::make_unique<SSegmentExtUserData>();
            for (uint32_t& w : body->userData->words) {
                if (!in.readU32(w)) {
                    error = "cut short";
                    return nullptr;
                }
            }
            // The definition holds a plain pointer into the record owned by body, which stays
            // valid when body is moved into ext because the record has its own allocation.
            body->def.userData = body->userData.get();
        }
        if (!in.readU32(fixtureCount)) {
            error = "cut short";
            return nullptr;
        }
        // A damaged count is refused before the loop starts allocating. With 130 bytes left, at
        // most 130 / 13 = 10 fixtures are accepted.
        if (fixtureCount > in.remaining() / kMinFixtureBytes) {
            error = "has more fixtures than bytes";
            return nullptr;
        }
        for (uint32_t i = 0; i < fixtureCount; ++i) {
            auto fixture = std::make_unique<SFixtureRecord>();
            uint8_t shapeKind = 0;
            if (!in.readU8(shapeKind)) {
                error = "cut short";
                return nullptr;
            }
            if (shapeKind == 1) {
                auto circle = std::make_unique<ph::phCircleShape>();
                if (!in.readF32(circle->radius) || !in.readF32(circle->p.x) || !in.readF32(circle->p.y) ||
                    !in.readF32(circle->bottom) || !in.readF32(circle->top)) {
                    error = "cut short";
                    return nullptr;
                }
                fixture->shape = std::move(circle);
            } else if (shapeKind == 2) {
                uint32_t n = 0;
                if (!in.readU32(n)) {
                    error = "cut short";
                    return nullptr;
                }
                // This check must come before the loop below, which fills arrays sized for
                // kMaxPolygonVertices.
                if (n > ph::kMaxPolygonVertices || n < 2) {
                    error = "has a polygon of an unsupported vertex count";
                    return nullptr;
                }
                ph::Vec2 vertices[ph::kMaxPolygonVertices];
                float heights[2 * ph::kMaxPolygonVertices];
                for (uint32_t v = 0; v < n; ++v) {
                    // The upper heights fill the first n places and the lower heights the next n.
                    // For n = 3, vertex 1 writes heights[1] and heights[4].
                    if (!in.readF32(vertices[v].x) || !in.readF32(vertices[v].y) || !in.readF32(heights[v]) ||
                        !in.readF32(heights[n + v])) {
                        error = "cut short";
                        return nullptr;
                    }
                }
                auto polygon = std::make_unique<ph::phPolygonShape>();
                polygon->Set(vertices, int32_t(n), heights);
                fixture->shape = std::move(polygon);
            }
            if (!in.readF32(fixture->def.density) || !in.readF32(fixture->def.restitution) ||
                !in.readU16(fixture->def.filter.categoryBits) || !in.readU16(fixture->def.filter.maskBits)) {
                error = "cut short";
                return nullptr;
            }
            // Stays null for a shape kind other than 1 or 2; createBody skips such a fixture.
            fixture->def.shape = fixture->shape.get();
            body->fixtures.push_back(std::move(fixture));
        }
        ext->bodyDef = std::move(body);
    }
    uint8_t hasEntries = 0;
    if (!in.readU8(hasEntries)) {
        error = "cut short";
        return nullptr;
    }
    if (hasEntries) {
        uint16_t count = 0;
        if (!in.readU16(count)) {
            error = "cut short";
            return nullptr;
        }
        // Checked before the resize: 20 bytes left allow 20 / 9 = 2 entries, so a count of 3 is
        // refused.
        if (count > in.remaining() / kEntryBytes) {
            error = "has more entries than bytes";
            return nullptr;
        }
        ext->entries.resize(count);
        for (SSegmentExtEntry& e : ext->entries) {
            uint8_t f = 0;
            if (!in.readU16(e.values[0]) || !in.readU16(e.values[1]) || !in.readU16(e.values[2]) ||
                !in.readU16(e.values[3]) || !in.readU8(f)) {
                error = "cut short";
                return nullptr;
            }
            e.flag = f ? 1 : 0;
        }
    }
    // Lets code that holds the body's user data find its extension. The pointer stays good because
    // readInto releases this same object into the slot.
    if (!(ext->flags & SegmentExt::kFlagBody) && ext->bodyDef && ext->bodyDef->userData)
        ext->bodyDef->userData->segment = ext.get();
    return ext;
}

// Reads, counts and registers. With setId the record takes `id`, otherwise it keeps the id
// read. `where` and `number` name the source for the log.
void readInto(SegmentExt*& slot, ReadWriteStream& in, quarra::IStreamedBatchMesh* owner, int32_t id, bool setId,
              int32_t groupId, std::atomic<int32_t>& counter, const char* where, int32_t number) {
    slot = nullptr;
    bool present = false;
    const char* error = nullptr;
    std::unique_ptr<SegmentExt> ext = readBlock(in, owner, id, groupId, present, error);
    if (error) {
        const char* file = in.sourceName();
        quarra::printLogf(quarra::ELL_ERROR, "%s%s%s %d: the extension data %s; the extension is dropped",
                          file ? file : "", file ? ": " : "", where, number, error);
        return;
    }
    if (!ext) return;
    // The id must be final before AddSegmentExt below makes the record known to the world.
    if (setId) ext->id = id;
    slot = ext.release();
    // A record of kind -1 is counted too, though it is not registered, so that the decrement in
    // releaseInto balances.
    counter.fetch_add(1, std::memory_order_relaxed);
    if (slot->kind != -1) World::GetInstance()->AddSegmentExt(slot);
}

// An empty slot changes nothing, so releasing twice does not lower the counter twice. The record
// itself must not be used through the slot afterwards, as it now belongs to the world.
void releaseInto(SegmentExt*& slot, std::atomic<int32_t>& counter) {
    if (!slot) return;
    counter.fetch_sub(1, std::memory_order_relaxed);
    World::GetInstance()->RemoveSegmentExt(slot);
    slot = nullptr;
}

} // namespace

SegmentExt::SegmentExt(quarra::IStreamedBatchMesh* owner_, int32_t id_, int32_t groupId_)
    : owner(owner_), id(id_), groupId(groupId_) {
    gAllocated.fetch_add(1, std::memory_order_relaxed);
}

SegmentExt::~SegmentExt() {
    // The tag keeps the teardown from running twice when destroy was already called before the
    // record is freed.
    if (tag != kDestroyedTag) destroy();
    gAllocated.fetch_sub(1, std::memory_order_relaxed);
}

void SegmentExt::destroy() {
    if (knocked) KnockedPropPool::Remove(knocked);
    knocked = nullptr;
    if (attributes) {
        DestroyPhysicAttributes(attributes);
        attributes = nullptr;
    }
    // The body goes before bodyDef, because the definition it was created from points to user data
    // that bodyDef owns.
    if (flags & kFlagBody) {
        PhysicMgr::DestroyBody(PhysicMgr::GetWorld(), &body, 0);
        flags = uint16_t(flags & ~kFlagBody);
    }
    bodyDef.reset();
    tag = kDestroyedTag;
    entries.clear();
    entries.shrink_to_fit();
}

void SegmentExt::createBody() {
    ph::phWorld* world = PhysicMgr::GetWorld();
    // Calling this again once a body exists does nothing. If CreateBody returns null, the
    // description and fixtures are kept, so a later call can try again.
    if (!bodyDef || !world || body) return;
    body = world->CreateBody(&bodyDef->def);
    if (!body) return;
    // A fixture of an unknown shape kind has nothing to collide with.
    for (const auto& fixture : bodyDef->fixtures)
        if (fixture->def.shape) body->CreateFixture(&fixture->def);
    // Only the fixture records are freed here; bodyDef stays because it owns the user data named
    // in the body's definition.
    bodyDef->fixtures.clear();
    flags = uint16_t(flags | kFlagBody);
}

void SegmentExt::prepareKind5() {
    if (kind != 5) return;
    flags = uint16_t(flags & ~kFlagKind5);
    // Called for its effect of obtaining the instance; the result is not needed.
    DayTime::GetInstance();
}

void readSegmentExt(SegmentExt*& slot, int32_t segmentId, quarra::IStreamedBatchMesh* owner, const uint8_t* extra,
                    uint32_t extraBytes) {
    // A null pointer is given size 0, which readBlock treats as no extension, so the slot ends up
    // null without a log line.
    ReadWriteStream in(owner, extra, extra ? extraBytes : 0);
    readInto(slot, in, owner, segmentId, true, -1, SegmentExt::gNum, "segment", segmentId);
}

void readObjectExt(SegmentExt*& slot, quarra::IStreamedBatchMesh* owner, ReadWriteStream& source,
                   int32_t objectIndex) {
    // Set before the block is read, so the levels that follow get the right group id even if this
    // object has no extension or its block is dropped.
    g_lastObjectIndex = objectIndex;
    readInto(slot, source, owner, 0, false, objectIndex, SegmentExt::gNumGroup, "level-of-detail object",
             objectIndex);
}

void readLevelExt(SegmentExt*& slot, quarra::IStreamedBatchMesh* owner, ReadWriteStream& source,
                  int32_t firstSegmentId) {
    // A first segment id of -1 turns setId off, and the record keeps the id stored in its block.
    readInto(slot, source, owner, firstSegmentId, firstSegmentId != -1, g_lastObjectIndex, SegmentExt::gNumGroupLod,
             "a level of level-of-detail object", g_lastObjectIndex);
}

void releaseSegmentExt(SegmentExt*& slot) { releaseInto(slot, SegmentExt::gNum); }
void releaseObjectExt(SegmentExt*& slot) { releaseInto(slot, SegmentExt::gNumGroup); }
void releaseLevelExt(SegmentExt*& slot) { releaseInto(slot, SegmentExt::gNumGroupLod); }

// Tries each start position in turn and compares until a letter differs or part ends. Searching
// "StreetLamp" for "LAMP" returns a pointer to index 6; the result points into text and lives only
// as long as it does.
const char* findNoCase(const char* text, const char* part) {
    if (!text || !part) return nullptr;
    if (!*part) return text;
    for (const char* start = text; *start; ++start) {
        const char* t = start;
        const char* p = part;
        // The casts matter because tolower is undefined for negative values, which a plain char
        // above 127 can have.
        while (*t && *p && std::tolower(uint8_t(*t)) == std::tolower(uint8_t(*p))) {
            ++t;
            ++p;
        }
        if (!*p) return start;
    }
    return nullptr;
}
