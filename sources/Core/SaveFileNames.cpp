// STAND-IN for the preferences file's name: see the header.
#include "Core/SaveFileNames.h"

const char* GetPreferencesFileName() {
    return "Varkon3.preferences";
}
