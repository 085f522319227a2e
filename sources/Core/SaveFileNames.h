#pragma once
// The name of the preferences file in the documents folder.
//
// STAND-IN: the preferences code owns the name; until it exists it is kept here so that the
// work-file manager can register it for its space check. The progress and mission file names
// are the save code's (Game/Persistence/SaveFile.h).

const char* GetPreferencesFileName();
