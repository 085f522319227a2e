#pragma once
// The vehicles' shared doors-and-seats table ("./VehicleDoorsAndSeats.gmap"): per layout the
// door nodes with their animation files and the seats they lead to, the seat dummies with the
// doors that reach them, and the door sounds. Read once, on first use, by whichever thread loads
// a vehicle first (vehicles may load on a worker); kept until the level's vehicle pools are
// freed. The records are never changed after the read, so readers need no lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct DoorsAndSeatsRecord {
    // One per door; empty for a door without animation.
    std::vector<std::string> doorAnimFiles;
    std::string closeSound;
    std::vector<std::string> doorNodes;
    std::string openSound;
    // The first two values of each door's list: the seat the door leads to, and a second
    // value; -1 where the list is shorter.
    std::vector<std::array<int32_t, 2>> doorSeats;
    std::string spare;
    // The first two values of each seat's list: its doors (-1 none), the second the one used
    // to reach it.
    std::vector<std::array<int32_t, 2>> seatDoors;
    std::vector<std::string> seatNodes;

    int32_t GetDoorCount() const { return int32_t(doorNodes.size()); }
    int32_t GetSeatCount() const { return int32_t(seatNodes.size()); }
};

namespace quarra {
class ISceneNode;
class ISceneNodeAnimator;
} // namespace quarra

// The door's animation file loaded onto its node, not looping, at its start; null (and nothing
// added) for an empty file or one that holds no clips: such a door is not animated.
quarra::ISceneNodeAnimator* AddDoorAnimator(quarra::ISceneNode* door, const std::string& file);

class VehicleDoorsAndSeats {
public:
    static constexpr const char* kFile = "./VehicleDoorsAndSeats.gmap";

    // The table, read on the first call (from any thread; concurrent first calls read once).
    static const VehicleDoorsAndSeats* Get();
    // Frees the table; the next Get reads the file again. Not while vehicles are loading.
    static void Free();
    // How many times the file has been read (tests).
    static int32_t GetReadCount();

    // Reads a table from bytes. A record whose counts are negative or larger than its bytes can
    // hold, or whose door leads to a seat outside its seats, ends the table there: it and the
    // records after it are absent (a log line names the record).
    static VehicleDoorsAndSeats* Read(const void* data, int32_t size, const char* name);

    int32_t GetCount() const { return int32_t(records_.size()); }
    // The record of the layout; null (with a log line) for an index outside the table.
    const DoorsAndSeatsRecord* GetRecord(int32_t layout) const;

private:
    template <class Reader>
    static VehicleDoorsAndSeats* ReadFrom(Reader& reader);

    std::vector<DoorsAndSeatsRecord> records_;
};
