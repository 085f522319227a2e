/*
 * Turns the bytes of two table files into vectors of records and finds records in them by id. Load
 * fetches each file, passes the bytes to Read or ReadNpc and then releases them. Each reader walks
 * one TableCursor through the records; the cursor remembers its first failure, so one ok() test
 * per record is enough. Find and FindNpc return pointers into the vectors, which hold only until
 * Free.
 */
#include "IO/Audio/VehicleSoundPacks.h"

#include "IO/Audio/TableCursor.h"
#include "IO/DataStream/FileBufferStream.h"

#include "kzf/memory/Memory.h"

namespace {

// The fewest bytes a record can take: its fixed fields and empty strings and lists.
constexpr int32_t kMinPackBytes = 4 + 4 + 4 + 1 + 4 + 9 + 24 + 4 + 12 + 4 + 4 + 12 + 4 + 20 + 4 + 4 + 4 + 4 + 4 + 8 +
                                  4 + 4 + 4 + 4 + 4 + 12 + 4 + 8 + 12;
// Two empty strings of 4 length bytes each and the 4-byte id.
constexpr int32_t kMinNpcPackBytes = 12;

} // namespace

std::vector<VehicleSoundPack> VehicleSoundPacks::Read(const void* data, int32_t size, const char* name) {
    std::vector<VehicleSoundPack> table;
    if (!data || size <= 0) return table;
    TableCursor c(data, size, name);
    // The minimum adds up to 194 bytes, so a count of 3 is refused unless at least 582 bytes
    // follow it. This bounds the reserve below. A refused count comes back as 0, and the log shows
    // record -1.
    const int32_t n = c.count(-1, "record count", kMinPackBytes);
    table.reserve(size_t(n));
    for (int32_t i = 0; i < n && c.ok(); ++i) {
        VehicleSoundPack p;
        // The fields carry no tags, so the order of these reads is the file format: moving, adding
        // or dropping one shifts everything after it, and kMinPackBytes has to follow.
        p.pitchRamp = c.f32(i, "pitch ramp");
        p.startSound = c.str(i, "start sound");
        p.priority = c.i32(i, "priority");
        p.positional = c.flag(i, "3-D flag");
        p.intensityScale = c.f32(i, "intensity scale");
        for (bool& s : p.switches) s = c.flag(i, "switch");
        for (int32_t& v : p.ranges) v = c.i32(i, "range");
        p.listA = c.strs(i, "list A");
        // Each of the three lists has its own count, which is not compared with the length of list
        // A.
        for (auto& l : p.listAValues) l = c.ints(i, "list A values");
        p.gainA = c.f32(i, "gain A");
        p.listB = c.strs(i, "list B");
        for (auto& l : p.listBValues) l = c.ints(i, "list B values");
        p.gainB = c.f32(i, "gain B");
        p.id = c.i32(i, "pack id");
        for (int32_t& v : p.values14) v = c.i32(i, "value");
        p.cutoff = c.f32(i, "cutoff");
        p.changeReference = c.i32(i, "speed-change reference");
        p.changeSound = c.str(i, "speed-change sound");
        p.changeGain = c.f32(i, "speed-change gain");
        p.shiftSound = c.str(i, "shift sound");
        for (int32_t& v : p.changeBounds) v = c.i32(i, "speed-change bound");
        p.popValues = c.ints(i, "pop values");
        p.pops = c.strs(i, "pops");
        p.popGain = c.f32(i, "pop gain");
        p.whineSound = c.str(i, "whine sound");
        p.whineGain = c.f32(i, "whine gain");
        for (int32_t& v : p.values26) v = c.i32(i, "value");
        p.whineSound2 = c.str(i, "second whine sound");
        for (float& v : p.values28) v = c.f32(i, "value");
        for (int32_t& v : p.values29) v = c.i32(i, "value");
        // After a failure the remaining fields hold zeros and empty values, so the record is
        // dropped whole.
        if (c.ok()) table.push_back(std::move(p));
    }
    return table;
}

std::vector<NpcVehicleSoundPack> VehicleSoundPacks::ReadNpc(const void* data, int32_t size, const char* name) {
    std::vector<NpcVehicleSoundPack> table;
    if (!data || size <= 0) return table;
    TableCursor c(data, size, name);
    const int32_t n = c.count(-1, "record count", kMinNpcPackBytes);
    table.reserve(size_t(n));
    for (int32_t i = 0; i < n && c.ok(); ++i) {
        NpcVehicleSoundPack p;
        p.idleSound = c.str(i, "idle sound");
        p.id = c.i32(i, "pack id");
        p.driveSound = c.str(i, "drive sound");
        if (c.ok()) table.push_back(std::move(p));
    }
    return table;
}

void VehicleSoundPacks::Load() {
    if (loaded_) return;
    // Set before reading, so a missing file is not tried again until Free clears the flag.
    loaded_ = true;
    for (const char* file : {kFile, kNpcFile}) {
        int32_t size = 0;
        void* data = LoadFileToMemory(file, &size);
        if (!data) kzf::Println("%s: missing; its vehicles have no engine sound from a pack", file);
        // Comparing pointers is enough, as file is a copy of kFile or kNpcFile itself.
        if (file == kFile)
            packs_ = Read(data, size, file);
        else
            npcPacks_ = ReadNpc(data, size, file);
        // The records own copies of their strings, so the block can go.
        if (data) MemFree(data);
    }
}

void VehicleSoundPacks::Free() {
    loaded_ = false;
    packs_.clear();
    npcPacks_.clear();
}

const VehicleSoundPack* VehicleSoundPacks::Find(int32_t id) const {
    for (const VehicleSoundPack& p : packs_)
        if (p.id == id) return &p;
    return nullptr;
}

const NpcVehicleSoundPack* VehicleSoundPacks::FindNpc(int32_t id) const {
    for (const NpcVehicleSoundPack& p : npcPacks_)
        if (p.id == id) return &p;
    return nullptr;
}
