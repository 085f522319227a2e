#pragma once
// The names of the game's save files in the documents folder.
//
// STAND-IN: the save code (preferences and progress files) owns these names; until it exists
// they are kept here so that the work-file manager can register them for its space check.

const char* GetPreferencesFileName();
const char* GetSaveFileName();
const char* GetMissionsSaveFileName();
