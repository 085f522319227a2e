#pragma once
// The remote debugger's "Perf" page: the current performance profile's index as a choice and
// its tuning values, bound in place so that an edit changes the profile the game reads.
#include "quarra/debugger/Tweakable.h"

#include <cstdint>
#include <string>
#include <vector>

struct PerformanceProfile;

class PerfTweak : public quarra::Tweakable {
public:
    PerfTweak();

    // After the debugger wrote a value: switches the profile ("profile") or applies the edited
    // field's effects.
    void OnValueChanged(const char* key);

    // "<index>=<tag>-<tag>-;" for every profile of the table.
    static std::string MakeProfileOptions(const std::vector<PerformanceProfile>& profiles);

protected:
    void onValueChanged(const char* name) override { OnValueChanged(name); }

private:
    // (Re)binds every field entry to the profile.
    void Bind(PerformanceProfile* profile);

    int32_t profile_ = -1;
};

// The tweak registry's creator of the page.
quarra::Tweakable* CreatePerfTweak(void* context);
