#pragma once
// The player's settings between runs, "Varkon3.preferences" in the documents folder: language,
// volumes, orientation, menu and control settings, the chosen playlist, the achievements
// unlocked and a few flags, as persistence records in the clear. An early read at start-up
// takes the language, the volumes and the orientation; the full read, once the main menu is
// ready, takes the rest. Game thread only.
#include "Game/Persistence/Persistence.h"

#include <cstdint>
#include <string>

const char* GetPreferencesFileName();

// The version of the last full read, "%d.%d.%d%c" ("1.4.1c").
const std::string& PreferencesVersionText();
// Replaces the stored version text (the main menu brings it up to the running version).
void SetPreferencesVersionText(const std::string& text);
// Bits 16-23 of the version word the last read found (4 in every file this program writes).
int32_t PreferencesMinorVersion();
// Set when a read found no preferences file; kept in the file.
int32_t PreferencesMissingAtStart();
void SetPreferencesMissingAtStart(int32_t value);
// 0 fixes the screen to orientation 4, 2 to orientation 8, 1 follows the device.
int32_t OrientationSetting();
void SetOrientationSetting(int32_t setting);

class PreferencesFile : public Persistence {
public:
    // Writes the settings atomically; false (the old file kept) when the file could not be
    // written. Only what this run has read goes back: a file not read yet is left alone
    // (false, logged), and after the early read alone the rest of the file is kept as it was.
    // A file that was not there is written whole.
    bool Save(const char* name = GetPreferencesFileName());
    // The language, the volumes (whole percentages; a value outside 0-100 is taken as the
    // nearest end, logged) and the orientation. False for a missing or empty file, a damaged
    // record, or a record of another kind before the end of the early part.
    bool LoadEarly(const char* name = GetPreferencesFileName());
    // Everything else (after the early read when earlyFirst). A damaged record ends the read
    // with failure, keeping what came before it. No unlock notification stays pending. The
    // tag-13 record's form follows the version record of the file being read.
    bool Load(bool earlyFirst, const char* name = GetPreferencesFileName());

    static bool Exists(const char* name = GetPreferencesFileName());
    // Removes the file, only while the developer cheats are on.
    static void Delete(const char* name = GetPreferencesFileName());
};
