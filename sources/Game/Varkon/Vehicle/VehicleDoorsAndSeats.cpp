#include "Game/Varkon/Vehicle/VehicleDoorsAndSeats.h"

#include "Core/SceneLoading.h"
#include "IO/DataStream/TableReader.h"

#include "kzf/console/Console.h"

#include <mutex>

namespace {

std::mutex g_lock;
std::atomic<VehicleDoorsAndSeats*> g_table{nullptr};
std::atomic<int32_t> g_reads{0};

// The fewest bytes one element of each list takes in the file: a string's or a value list's
// own count.
constexpr int32_t kCountBytes = 4;

// A count the bytes left can hold; false (logged) otherwise.
bool readCount(TableReader& reader, int32_t record, const char* what, int32_t elementBytes, int32_t& count) {
    count = reader.ReadInt();
    if (count < 0 || int64_t(count) * elementBytes > reader.GetRemaining()) {
        kzf::Println("%s: record %d: %s count %d does not fit the file", reader.GetName().c_str(), int(record), what,
                     int(count));
        return false;
    }
    return true;
}

bool readStrings(TableReader& reader, int32_t record, const char* what, std::vector<std::string>& out) {
    int32_t count = 0;
    if (!readCount(reader, record, what, kCountBytes, count)) return false;
    out.resize(size_t(count));
    for (std::string& s : out) {
        s.clear();
        if (reader.GetRemaining() < kCountBytes) return false;
        reader.ReadString(s);
    }
    return true;
}

// Per element an int32 n and n values, of which the first two are kept (-1 where missing).
bool readValueLists(TableReader& reader, int32_t record, const char* what, std::vector<std::array<int32_t, 2>>& out) {
    int32_t count = 0;
    if (!readCount(reader, record, what, kCountBytes, count)) return false;
    out.assign(size_t(count), {-1, -1});
    for (std::array<int32_t, 2>& values : out) {
        int32_t n = 0;
        if (!readCount(reader, record, what, 4, n)) return false;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t v = reader.ReadInt();
            if (i < 2) values[size_t(i)] = v;
        }
    }
    return true;
}

bool readString(TableReader& reader, std::string& out) {
    out.clear();
    if (reader.GetRemaining() < kCountBytes) return false;
    reader.ReadString(out);
    return true;
}

} // namespace

template <class Reader>
VehicleDoorsAndSeats* VehicleDoorsAndSeats::ReadFrom(Reader& reader) {
    auto* table = new VehicleDoorsAndSeats;
    int32_t count = 0;
    // A record takes at least its eight counts and strings.
    if (!readCount(reader, -1, "record", 8 * kCountBytes, count)) return table;
    table->records_.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        DoorsAndSeatsRecord r;
        const bool read = readStrings(reader, i, "door animation", r.doorAnimFiles) &&
                          readString(reader, r.closeSound) && readStrings(reader, i, "door node", r.doorNodes) &&
                          readString(reader, r.openSound) && readValueLists(reader, i, "door seat", r.doorSeats) &&
                          readString(reader, r.spare) && readValueLists(reader, i, "seat door", r.seatDoors) &&
                          readStrings(reader, i, "seat node", r.seatNodes);
        if (!read) {
            kzf::Println("%s: record %d is cut short: the table ends before it", reader.GetName().c_str(), int(i));
            break;
        }
        // A door's seat indexes the seats: one outside them would be followed out of the array.
        bool seatsFit = true;
        for (size_t d = 0; d < r.doorSeats.size() && d < r.doorNodes.size(); ++d) {
            const int32_t seat = r.doorSeats[d][0];
            if (seat < -1 || seat >= r.GetSeatCount()) {
                kzf::Println("%s: record %d: door %d leads to seat %d of %d: the table ends before it",
                             reader.GetName().c_str(), int(i), int(d), int(seat), r.GetSeatCount());
                seatsFit = false;
                break;
            }
        }
        if (!seatsFit) break;
        table->records_.push_back(std::move(r));
    }
    return table;
}

VehicleDoorsAndSeats* VehicleDoorsAndSeats::Read(const void* data, int32_t size, const char* name) {
    TableReader reader(data, size, name);
    return ReadFrom(reader);
}

const VehicleDoorsAndSeats* VehicleDoorsAndSeats::Get() {
    VehicleDoorsAndSeats* table = g_table.load(std::memory_order_acquire);
    if (table) return table;
    std::lock_guard<std::mutex> lock(g_lock);
    table = g_table.load(std::memory_order_relaxed);
    if (!table) {
        TableReader reader(kFile, TableReader::Path::kStream);
        if (!reader.IsOpen()) kzf::Println("%s: missing; no vehicle has doors or seats", kFile);
        table = ReadFrom(reader);
        ++g_reads;
        g_table.store(table, std::memory_order_release);
    }
    return table;
}

void VehicleDoorsAndSeats::Free() {
    std::lock_guard<std::mutex> lock(g_lock);
    delete g_table.exchange(nullptr, std::memory_order_acq_rel);
}

int32_t VehicleDoorsAndSeats::GetReadCount() {
    return g_reads.load();
}

quarra::ISceneNodeAnimator* AddDoorAnimator(quarra::ISceneNode* door, const std::string& file) {
    if (!door || file.empty()) return nullptr;
    quarra::RefPtr<quarra::ISceneNodeAnimator> animator = LoadSceneAnimation(file, nullptr);
    quarra::IClipTimelineController* controller = animator ? animator->getController().get() : nullptr;
    if (!controller) return nullptr;
    controller->setLoop(false);
    // The door stands closed, as its closing clip leaves it; a file without one from its start.
    // (The file's last clip is current as it loads: the closing one starts with the door open,
    // and a door drawn open from the start also blocks the way to it.)
    if (const int32_t close = controller->findClip("car_close_door"); close >= 0) {
        controller->setClip(close);
        controller->setTime(controller->End);
    } else {
        controller->setTime(controller->Start);
    }
    // The node holds it from here.
    door->addAnimator(animator.get());
    return animator.get();
}

const DoorsAndSeatsRecord* VehicleDoorsAndSeats::GetRecord(int32_t layout) const {
    if (layout < 0 || layout >= GetCount()) {
        kzf::Println("%s: layout %d is outside its %d records: no doors or seats", kFile, int(layout), GetCount());
        return nullptr;
    }
    return &records_[size_t(layout)];
}
