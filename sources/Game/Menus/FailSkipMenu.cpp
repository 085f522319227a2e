// STAND-IN: see the header.
#include "Game/Menus/FailSkipMenu.h"

#include "Core/StandInCalls.h"

#include <string>

namespace {
// Kept outside MissionMenuValues, so assigning a fresh struct does not clear it;
// ResetMissionMenuValues has to zero it separately.
int32_t g_failures = 0;
} // namespace

void FailSkipMenu::Update() {}

void FailSkipMenu::CountFailure() {
    ++g_failures;
    // Records the count after the increment: the first failure after a reset gives
    // "FailSkipMenu::CountFailure 1".
    RecordStandInCall("FailSkipMenu::CountFailure " + std::to_string(g_failures));
}

void FailSkipMenu::ResetFailures() {
    g_failures = 0;
    RecordStandInCall("FailSkipMenu::ResetFailures");
}

int32_t FailSkipMenu::GetFailures() {
    return g_failures;
}

MissionMenuValues& GetMissionMenuValues() {
    static MissionMenuValues values;
    return values;
}

void ResetMissionMenuValues() {
    GetMissionMenuValues() = MissionMenuValues();
    g_failures = 0;
}
