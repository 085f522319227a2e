// STAND-IN for the one-time hint flags: see the header.
#include "Game/Persistence/OneTimeFlags.h"

#include "Core/StandInCalls.h"

#include <string>

OneTimeFlags& GetOneTimeFlags() {
    static OneTimeFlags flags;
    return flags;
}

void SetOneTimeFlag(bool& flag, const char* tag, bool value) {
    RecordStandInCall(std::string("OneTimeFlag ") + tag + " " + std::to_string(value));
    flag = value;
}
