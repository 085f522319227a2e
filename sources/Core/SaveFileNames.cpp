// STAND-IN for the save code's file names: see the header.
#include "Core/SaveFileNames.h"

const char* GetPreferencesFileName() {
    return "Varkon3.preferences";
}

const char* GetSaveFileName() {
    return "Varkon3.sav";
}

const char* GetMissionsSaveFileName() {
    return "Missions.sav";
}
