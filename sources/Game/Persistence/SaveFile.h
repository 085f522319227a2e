#pragma once
// The player's progress: the progress file "Varkon3.sav" (player, weapons, inventory, shop
// purchases, statistics, collectibles, one-time hints) and the mission file "Missions.sav"
// (story mission state and running scripts), both sequences of persistence records in the
// documents folder; and the in-memory mission checkpoint that scripts restart a step from.
//
// The progress file: a header record in the clear carrying the save key, then the records,
// padded with 0x01 to whole 8-byte blocks and enciphered with that key, ending with an ENDX
// record that holds the save hash of everything before it. Saving builds the file in memory
// and writes it atomically; loading checks the whole file first and applies it only when it
// passed, setting a damaged file aside under its name plus ".damaged". Game thread only.
#include "Game/Persistence/Persistence.h"

#include <cstddef>
#include <cstdint>
#include <string>

class Mission;
class Script;

// --- the progress file's own record kinds -----------------------------------------------------

class PositionRecord : public PersistenceRecord {
public:
    using PersistenceRecord::PersistenceRecord;
    float x = 0.0f, y = 0.0f, z = 0.0f;

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 12; }
};

class OutfitRecord : public PersistenceRecord {
public:
    using PersistenceRecord::PersistenceRecord;
    int32_t a = 0, b = 0, c = 0;

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 12; }
};

class SkillsRecord : public PersistenceRecord {
public:
    using PersistenceRecord::PersistenceRecord;
    int32_t reputation = 0, upgradePoints = 0, heal = 0, strength = 0, driving = 0, shooting = 0;

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 24; }
};

class AmmoRecord : public PersistenceRecord {
public:
    using PersistenceRecord::PersistenceRecord;
    int32_t type = 0, zero = 0, count = 0;

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 12; }
};

class WeaponRecord : public PersistenceRecord {
public:
    using PersistenceRecord::PersistenceRecord;
    int32_t id = 0, clipSize = 0, rounds = 0, zero = 0;
    uint8_t locked = 0;

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 17; }
};

class EquippedWeaponRecord : public PersistenceRecord {
public:
    using PersistenceRecord::PersistenceRecord;
    int32_t id = 0;
    uint8_t equipped = 0;
    uint8_t inHand = 0;

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 6; }
};

class JumpRecord : public PersistenceRecord {
public:
    using PersistenceRecord::PersistenceRecord;
    int32_t index = 0;
    uint8_t done = 0;

protected:
    bool ReadPayload(DataStream& s) override;
    void WritePayload(DataStream& s) override;
    int32_t GetPayloadSize() const override { return 5; }
};

// --- files ------------------------------------------------------------------------------------

const char* GetSaveFileName();
const char* GetMissionsSaveFileName();
// Both the progress file and the mission file can be opened for reading.
bool HasSavedGame();

// The key of the next save: 16 bytes, filled once a run from rand() by the first SaveFile, and
// replaced by the key of a progress file that loads.
const uint8_t* SaveKey();
void MakeSaveKey();
// Set while SaveFile::Load applies a file.
bool IsLoadingSave();

// The taken bit of a collectible of list 0..2, or of parrot `index` (list 3), in the progress
// file loaded last; false for an index the file holds no bit for.
bool IsSavedCollectibleTaken(int32_t list, int32_t index);

class SaveFile : public Persistence {
public:
    SaveFile();

    // False, writing nothing, unless data saving is enabled, or when a file of that name is
    // there that this run has neither loaded nor written (logged; it holds a game this run
    // knows nothing of), or when the file could not be written (the old file is then kept).
    // SaveMissions likewise.
    bool Save(const char* name);
    // Checks the whole file, then applies it. False (logged, nothing applied, the file set
    // aside) for a missing, empty or damaged file.
    bool Load(const char* name);
    bool SaveMissions(const char* name);
    bool LoadMissions(const char* name);
    // The save identifier (FAOG) of the progress file, into the record; false when it has none.
    bool FindIdentifier(StringRecord& identifier, const char* name = GetSaveFileName());
    // Removes the file; the progress file is replaced at once by one holding only its
    // identifier and ENDX (removed when that cannot be written).
    void Delete(const char* name);

    // Why the last file was refused ("" after a load that succeeded).
    static const std::string& GetLastError();
    // The clock of the save time in the header (microseconds since 1970); null for the
    // framework's.
    static void SetClock(int64_t (*nowUs)());
};

// --- the mission checkpoint --------------------------------------------------------------------

void SetMissionCheckpoint(Script* script, Mission* mission);
// Puts the player, the mission step and the script back and runs the script for a frame; false
// without a checkpoint.
bool RestoreMissionCheckpoint();
bool HasMissionCheckpoint();
void ClearMissionCheckpoint();
// The script the checkpoint restarts (null without one), and the whole checkpoint dropped, for a
// script about to be destroyed.
const Script* GetMissionCheckpointScript();
void ForgetMissionCheckpoint();

// --- names in saved games ----------------------------------------------------------------------

// The id a saved game stores for a name (a script's, a weapon metatype's): Adler-32 of the name's
// bytes, without terminator, started from 0. tools/save_file.py computes the same.
uint32_t SaveNameId(const char* name, size_t length);
