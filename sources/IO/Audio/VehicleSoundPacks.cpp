#include "IO/Audio/VehicleSoundPacks.h"

#include "IO/DataStream/FileBufferStream.h"

#include "kzf/console/Console.h"
#include "kzf/memory/Memory.h"

#include <cstring>

namespace {

// Little-endian values from a block; every count is checked against the bytes left before
// anything is made of it. The first failure is logged and ends the reading.
class PackCursor {
public:
    PackCursor(const void* data, int32_t size, const char* name)
        : at_(static_cast<const uint8_t*>(data)), end_(at_ + (data && size > 0 ? size : 0)), name_(name) {}

    bool ok() const { return ok_; }
    int64_t left() const { return end_ - at_; }
    void fail(int32_t record, const char* what, int64_t value) {
        if (!ok_) return;
        ok_ = false;
        kzf::Println("%s: record %d: %s %lld does not fit the %lld bytes left: the table ends before it", name_,
                     int(record), what, static_cast<long long>(value), static_cast<long long>(left()));
    }
    int32_t i32(int32_t record, const char* what) {
        uint32_t v = 0;
        if (!take(&v, 4, record, what)) return 0;
        return int32_t(v);
    }
    float f32(int32_t record, const char* what) {
        float v = 0.0f;
        take(&v, 4, record, what);
        return v;
    }
    bool flag(int32_t record, const char* what) {
        uint8_t v = 0;
        take(&v, 1, record, what);
        return v != 0;
    }
    // A count whose elements, each at least minBytes long, fit the bytes left.
    int32_t count(int32_t record, const char* what, int32_t minBytes) {
        const int32_t n = i32(record, what);
        if (!ok_) return 0;
        if (n < 0 || int64_t(n) * minBytes > left()) {
            fail(record, what, n);
            return 0;
        }
        return n;
    }
    std::string str(int32_t record, const char* what) {
        const int32_t n = count(record, what, 1);
        if (!ok_ || n == 0) return {};
        std::string s(reinterpret_cast<const char*>(at_), size_t(n));
        at_ += n;
        return s;
    }
    std::vector<std::string> strs(int32_t record, const char* what) {
        std::vector<std::string> out;
        const int32_t n = count(record, what, 4);
        out.reserve(size_t(n));
        for (int32_t i = 0; i < n && ok_; ++i) out.push_back(str(record, what));
        return out;
    }
    std::vector<int32_t> ints(int32_t record, const char* what) {
        std::vector<int32_t> out;
        const int32_t n = count(record, what, 4);
        out.reserve(size_t(n));
        for (int32_t i = 0; i < n && ok_; ++i) out.push_back(i32(record, what));
        return out;
    }

private:
    bool take(void* out, int32_t bytes, int32_t record, const char* what) {
        if (!ok_) return false;
        if (left() < bytes) {
            fail(record, what, bytes);
            return false;
        }
        std::memcpy(out, at_, size_t(bytes));
        at_ += bytes;
        return true;
    }

    const uint8_t* at_;
    const uint8_t* end_;
    const char* name_;
    bool ok_ = true;
};

// The fewest bytes a record can take: its fixed fields and empty strings and lists.
constexpr int32_t kMinPackBytes = 4 + 4 + 4 + 1 + 4 + 9 + 24 + 4 + 12 + 4 + 4 + 12 + 4 + 20 + 4 + 4 + 4 + 4 + 4 + 8 +
                                  4 + 4 + 4 + 4 + 4 + 12 + 4 + 8 + 12;
constexpr int32_t kMinNpcPackBytes = 12;

} // namespace

std::vector<VehicleSoundPack> VehicleSoundPacks::Read(const void* data, int32_t size, const char* name) {
    std::vector<VehicleSoundPack> table;
    if (!data || size <= 0) return table;
    PackCursor c(data, size, name);
    const int32_t n = c.count(-1, "record count", kMinPackBytes);
    table.reserve(size_t(n));
    for (int32_t i = 0; i < n && c.ok(); ++i) {
        VehicleSoundPack p;
        p.pitchRamp = c.f32(i, "pitch ramp");
        p.startSound = c.str(i, "start sound");
        p.priority = c.i32(i, "priority");
        p.positional = c.flag(i, "3-D flag");
        p.intensityScale = c.f32(i, "intensity scale");
        for (bool& s : p.switches) s = c.flag(i, "switch");
        for (int32_t& v : p.ranges) v = c.i32(i, "range");
        p.listA = c.strs(i, "list A");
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
        if (c.ok()) table.push_back(std::move(p));
    }
    return table;
}

std::vector<NpcVehicleSoundPack> VehicleSoundPacks::ReadNpc(const void* data, int32_t size, const char* name) {
    std::vector<NpcVehicleSoundPack> table;
    if (!data || size <= 0) return table;
    PackCursor c(data, size, name);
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
    loaded_ = true;
    for (const char* file : {kFile, kNpcFile}) {
        int32_t size = 0;
        void* data = LoadFileToMemory(file, &size);
        if (!data) kzf::Println("%s: missing; its vehicles have no engine sound from a pack", file);
        if (file == kFile)
            packs_ = Read(data, size, file);
        else
            npcPacks_ = ReadNpc(data, size, file);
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
