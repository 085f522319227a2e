// STAND-IN for the day and night cycle: see the header.
#include "Game/Varkon/DayTime.h"

DayTime* DayTime::GetInstance() {
    static DayTime instance;
    return &instance;
}

void DayTime::ReapplySettings() {
    ++reapplied_;
}
