/*
 * Reads camera records from a stream, drops unusable ones and finds the rest by model. Get and
 * Read both go through ReadFrom; Get shares one table through an atomic pointer, while Read hands
 * its caller a separate table to own.
 */
#include "Game/Varkon/Vehicle/VehicleCameraTable.h"

#include "IO/DataStream/TableReader.h"

#include "kzf/console/Console.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_lock;
std::atomic<VehicleCameraTable*> g_table{nullptr};

// A record's fewest bytes: the model's count and the four values.
constexpr int32_t kRecordBytes = 5 * 4;

} // namespace

template <class Reader>
VehicleCameraTable* VehicleCameraTable::ReadFrom(Reader& reader) {
    auto* table = new VehicleCameraTable;
    const int32_t count = reader.ReadBoundedCount("vehicle camera", kRecordBytes);
    table->records_.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        VehicleCameraValues r;
        if (reader.GetRemaining() < kRecordBytes) {
            kzf::Println("%s: record %d is cut short: the table ends before it", reader.GetName().c_str(), int(i));
            break;
        }
        reader.ReadString(r.model);
        // The check above allows for an empty model only. A longer name uses up more bytes, so the
        // 16 bytes of the four values need their own check.
        if (reader.GetRemaining() < kRecordBytes - 4) {
            kzf::Println("%s: record %d is cut short: the table ends before it", reader.GetName().c_str(), int(i));
            break;
        }
        r.distance = reader.ReadInt();
        r.elevation = reader.ReadInt();
        r.lookAtHeight = reader.ReadInt();
        r.lookAtDepth = reader.ReadInt();
        // Widened before abs, because the lowest int32 has no positive counterpart in 32 bits.
        // Distance 500 with elevation -500 stays; with -501 it is left out.
        if (r.distance <= 0 || int64_t(std::abs(int64_t(r.elevation))) > int64_t(r.distance)) {
            kzf::Println("%s: record %d (%s): distance %d, elevation %d: left out", reader.GetName().c_str(), int(i),
                         r.model.c_str(), int(r.distance), int(r.elevation));
            continue;
        }
        table->records_.push_back(std::move(r));
    }
    return table;
}

VehicleCameraTable* VehicleCameraTable::Read(const void* data, int32_t size, const char* name) {
    TableReader reader(data, size, name);
    return ReadFrom(reader);
}

const VehicleCameraTable* VehicleCameraTable::Get() {
    VehicleCameraTable* table = g_table.load(std::memory_order_acquire);
    if (table) return table;
    std::lock_guard<std::mutex> lock(g_lock);
    // Another thread may have stored the table while this one waited for the lock; without this
    // second look the file would be read twice.
    table = g_table.load(std::memory_order_relaxed);
    if (!table) {
        TableReader reader(kFile, TableReader::Path::kStream);
        table = ReadFrom(reader);
        g_table.store(table, std::memory_order_release);
    }
    return table;
}

void VehicleCameraTable::Free() {
    std::lock_guard<std::mutex> lock(g_lock);
    // Pointers handed out earlier by Get or Find dangle from here on.
    delete g_table.exchange(nullptr, std::memory_order_acq_rel);
}

const VehicleCameraValues* VehicleCameraTable::Find(const std::string& model) const {
    for (const VehicleCameraValues& r : records_)
        if (r.model == model) return &r;
    return nullptr;
}
