#pragma once
// The vehicles' camera values ("./VehicleCameras.gmap"): per vehicle model file, how far and how
// high behind the vehicle the driving and flight cameras stand and the point on the vehicle they
// look at. A model the table does not name keeps the vehicle's defaults. Read once, on first
// use, by whichever thread loads a vehicle first; the records never change after the read.
#include <cstdint>
#include <string>
#include <vector>

struct VehicleCameraValues {
    std::string model;
    int32_t distance = 0;
    int32_t elevation = 0;
    int32_t lookAtHeight = 0;
    int32_t lookAtDepth = 0;
};

class VehicleCameraTable {
public:
    static constexpr const char* kFile = "./VehicleCameras.gmap";

    // The table, read on the first call (from any thread; concurrent first calls read once).
    static const VehicleCameraTable* Get();
    // Frees the table; the next Get reads the file again. Not while vehicles are loading.
    static void Free();

    // Reads a table from bytes. A record cut short ends the table there; a record whose distance
    // is not above 0, or whose elevation lies outside the distance (the cameras take the flat
    // distance as the root of distance² - elevation²), is left out with a log line.
    static VehicleCameraTable* Read(const void* data, int32_t size, const char* name);

    int32_t GetCount() const { return int32_t(records_.size()); }
    // The values of the model; null when the table does not name it.
    const VehicleCameraValues* Find(const std::string& model) const;

private:
    template <class Reader>
    static VehicleCameraTable* ReadFrom(Reader& reader);

    std::vector<VehicleCameraValues> records_;
};
