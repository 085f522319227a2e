// The start seat's kind names.
#include "Game/ControlHandlers/VehicleControls.h"

#include <gtest/gtest.h>

// A name matches whole and in lower case, or as the number of a known kind: "41" gives 41, while
// "10" and "4x" give 0.
TEST(VehicleControls, StartKindNames) {
    struct Case {
        const char* name;
        int32_t kind;
    } cases[] = {{"car", 4},      {"bike", 5},     {"moto", 5},  {"boat", 6},       {"helicopter", 7}, {"airplane", 8},
                 {"plane", 8},    {"jetpack", 41}, {"4", 4},     {"41", 41},        {"10", 0},         {"", 0},
                 {"Car", 0},      {"car ", 0},     {"4x", 0},    {"submarine", 0}};
    for (const Case& c : cases) EXPECT_EQ(VehicleControls::KindOfName(c.name), c.kind) << c.name;
    // A null name counts as unknown.
    EXPECT_EQ(VehicleControls::KindOfName(nullptr), 0);
}
