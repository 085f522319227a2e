#pragma once
// The two engine-sound pack tables: "./VehicleSoundPacks.gmap" (the vehicles the player drives:
// the layered engine sound) and "./NPCVehicleSoundPacks.gmap" (traffic: an idle and a drive
// loop). The sound manager reads each once, on first use, keeps it for the process and answers
// lookups by pack id; the records never change after the read. What each field means to the
// engine sound is written beside the writer, tools/vehicle_tables.py.
#include <cstdint>
#include <string>
#include <vector>

struct VehicleSoundPack {
    float pitchRamp = 0.0f;                 // 1
    std::string startSound;                 // 2
    int32_t priority = 0;                   // 3
    bool positional = false;                // 4
    float intensityScale = 0.0f;            // 5
    bool switches[9] = {};                  // 6
    // 7: lowest and highest engine speed, the counts of list A, list B and the pops as
    // stored, the range margin.
    int32_t ranges[6] = {};
    std::vector<std::string> listA;         // 8
    std::vector<int32_t> listAValues[3];    // 9: reference speeds, lower and upper bounds
    float gainA = 0.0f;                     // 10
    std::vector<std::string> listB;         // 11
    std::vector<int32_t> listBValues[3];    // 12
    float gainB = 0.0f;                     // 13
    int32_t id = 0;                         // 14: the pack id, then four values
    int32_t values14[4] = {};
    float cutoff = 0.0f;                    // 15
    int32_t changeReference = 0;            // 16
    std::string changeSound;                // 17
    float changeGain = 0.0f;                // 18
    std::string shiftSound;                 // 19
    int32_t changeBounds[2] = {};           // 20
    std::vector<int32_t> popValues;         // 21
    std::vector<std::string> pops;          // 22
    float popGain = 0.0f;                   // 23
    std::string whineSound;                 // 24
    float whineGain = 0.0f;                 // 25
    int32_t values26[3] = {};               // 26
    std::string whineSound2;                // 27
    float values28[2] = {};                 // 28
    int32_t values29[3] = {};               // 29
};

struct NpcVehicleSoundPack {
    std::string idleSound;
    int32_t id = 0;
    std::string driveSound;
};

class VehicleSoundPacks {
public:
    static constexpr const char* kFile = "./VehicleSoundPacks.gmap";
    static constexpr const char* kNpcFile = "./NPCVehicleSoundPacks.gmap";

    // Reads a table from bytes. A missing file (no bytes) is an empty table. A count that is
    // negative or larger than the bytes left can hold ends the table at its record (logged
    // with the name): that record and those after it are absent.
    static std::vector<VehicleSoundPack> Read(const void* data, int32_t size, const char* name);
    static std::vector<NpcVehicleSoundPack> ReadNpc(const void* data, int32_t size, const char* name);
    // Reads both files through the game's file system (each only when not read yet).
    void Load();
    void Free();
    bool IsLoaded() const { return loaded_; }
    // The first record, in file order, with the id; null when none.
    const VehicleSoundPack* Find(int32_t id) const;
    const NpcVehicleSoundPack* FindNpc(int32_t id) const;
    int32_t GetCount() const { return int32_t(packs_.size()); }
    int32_t GetNpcCount() const { return int32_t(npcPacks_.size()); }

private:
    bool loaded_ = false;
    std::vector<VehicleSoundPack> packs_;
    std::vector<NpcVehicleSoundPack> npcPacks_;
};
