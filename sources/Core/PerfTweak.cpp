/*
 * Exposes the current performance profile to the remote debugger by registering the addresses of
 * its fields. An edit therefore lands in the profile first, and OnValueChanged then runs whatever
 * the changed key needs beyond the new value. Choosing another profile moves those addresses, so
 * the page has to bind itself again and pass the new values on to the systems that take them over.
 * Keys without a branch there need no further step on this page.
 */
#include "Core/PerfTweak.h"

#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/NPCRoundRobinManager.h"
#include "Game/World/GameObjectManager.h"

#include "kzf/console/Console.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

std::string range(int low, int high) {
    char text[32];
    std::snprintf(text, sizeof text, "[%d,%d]", low, high);
    return text;
}

} // namespace

PerfTweak::PerfTweak() : Tweakable("Perf") {
    // Holds -1 while the built-in default is current, although the option list starts at 0.
    profile_ = GetPerformanceProfileIndex();
    AddInt("profile", &profile_);
    SetRangeAndDesc("profile", MakeProfileOptions(GetPerformanceProfiles()).c_str(), "");
    Bind(GetPerformanceProfile());
}

// Two profiles, the first tagged "a" and "b" and the second without tags, give "0=a-b-;1=;". The
// number in front is the table index that comes back through profile_.
std::string PerfTweak::MakeProfileOptions(const std::vector<PerformanceProfile>& profiles) {
    std::string options;
    for (size_t i = 0; i < profiles.size(); ++i) {
        options += std::to_string(i);
        options += '=';
        for (const std::string& tag : profiles[i].deviceTags) {
            options += tag;
            options += '-';
        }
        options += ';';
    }
    return options;
}

// The entries point into the given record, so they are good just as long as it stays where it is.
// The record is either an element of the profile vector or the static default.
void PerfTweak::Bind(PerformanceProfile* p) {
    // The default bounds 0 and -1 are an empty interval and mean that no range is set; passing 0
    // and 10 yields "[0,10]".
    auto addInt = [this](const char* key, int32_t* value, int low = 0, int high = -1) {
        AddInt(key, value);
        if (high >= low) SetRangeAndDesc(key, range(low, high).c_str(), "");
    };
    auto addFloat = [this](const char* key, float* value, int low = 0, int high = -1) {
        AddFloat(key, value);
        if (high >= low) SetRangeAndDesc(key, range(low, high).c_str(), "");
    };
    addInt("snipingViewRangeMod", &p->snipingViewRangeMod);
    addInt("farPlaneHighResDist", &p->farPlaneHighResDist, 0, 100000);
    addInt("farPlaneLowResDist", &p->farPlaneLowResDist, 0, 200000);
    addInt("maxSpawnVehicles", &p->maxSpawnVehicles, 0, 100);
    addInt("maxSpawnCivilians", &p->maxSpawnCivilians, 0, 100);
    addInt("maxSpawnParkedVehicles", &p->maxSpawnParkedVehicles, 0, 100);
    addInt("maxSpawn", &p->maxSpawn, 0, 100);
    addInt("maxVehicleInstances", &p->maxVehicleInstances, 0, 100);
    AddBool("useRenderTarget", &p->useRenderTarget);
    AddBool("useHDCarShaders", &p->useHDCarShaders);
    AddBool("useHDWaterShaders", &p->useHDWaterShaders);
    AddBool("usePostEffects", &p->usePostEffects);
    AddBool("enableStreamingClearOnSuspend", &p->enableStreamingClearOnSuspend);
    addFloat("frameBufferScale", &p->frameBufferScale);
    addInt("vehicleDespawnRadius", &p->vehicleDespawnRadius);
    addInt("civilianDespawnRadius", &p->civilianDespawnRadius);
    addInt("loResMipMapToSkip", &p->loResMipMapToSkip, 0, 10);
    addInt("hiResMipMapToSkip", &p->hiResMipMapToSkip, 0, 10);
    addInt("maxFemalePedestrianPreloadedInstances", &p->maxFemalePedestrianPreloadedInstances, 0, 30);
    addInt("maxMalePedestrianPreloadedInstances", &p->maxMalePedestrianPreloadedInstances, 0, 30);
    addFloat("streamingLookAheadFactor", &p->streamingLookAheadFactor, 0, 1000);
    addFloat("streamingReduxMinRadiusFactor", &p->streamingReduxMinRadiusFactor, 0, 1);
    addInt("streamingReduxSpeed1", &p->streamingReduxSpeed1, 0, 50);
    addInt("streamingReduxSpeed2", &p->streamingReduxSpeed2, 0, 50);
    AddBool("useBillboardOptim", &p->useBillboardOptim);
    addFloat("transparentFadeDist1", &p->transparentFadeDist1, 0, 1);
    addFloat("transparentFadeDist2", &p->transparentFadeDist2, 0, 1);
    addFloat("waveFadeDist1", &p->waveFadeDist1, 0, 1);
    addFloat("waveFadeDist2", &p->waveFadeDist2, 0, 1);
    addFloat("waterFadeRange", &p->waterFadeRange, 0, 1);
    AddBool("useWaterFade", &p->useWaterFade);
    addInt("streamingTexMemThreshold1", &p->streamingTexMemThreshold1);
    addInt("streamingTexMemThreshold2", &p->streamingTexMemThreshold2);
}

void PerfTweak::OnValueChanged(const char* key) {
    if (!key) return;
    PerformanceProfile* p = GetPerformanceProfile();
    Application* app = Application::GetInstance();

    if (std::strcmp(key, "profile") == 0) {
        const int32_t count = int32_t(GetPerformanceProfiles().size());
        // Checked here because ChoosePerformanceProfile takes a negative index as a request to
        // choose by device. On refusal the page's own index goes back to the one in force, so the
        // debugger does not keep showing a profile that was not taken.
        if (profile_ < 0 || profile_ >= count) {
            kzf::Println("PerfTweak: profile %d ignored: the table holds %d", profile_, count);
            profile_ = GetPerformanceProfileIndex();
            return;
        }
        ChoosePerformanceProfile(profile_);
        // The pointer fetched at the top still names the previous profile; the steps below must
        // work on the new one.
        p = GetPerformanceProfile();
        GameObjectManager::GetInstance()->ApplyLodProfile(p->lodOverrides);
        Bind(p);
        NotifyChanged();
        Application::RequestSettingsChange();
        // Render targets are created on the first switch to a profile that uses them and are left
        // in place when a later profile does not.
        if (p->useRenderTarget && app && !app->HasRenderTargets()) app->InitRenderTargets();
        ApplyWaterTweaks();
        NPCRoundRobinManager::GetInstance()->ApplyProfile(*p);
    } else if (std::strcmp(key, "useHDCarShaders") == 0) {
        Application::RequestSettingsChange();
    } else if (std::strcmp(key, "useHDWaterShaders") == 0) {
        ApplyWaterTweaks();
    } else if (std::strcmp(key, "useRenderTarget") == 0) {
        // Turning the switch on creates missing targets, or prepares the menu's resources when the
        // targets already exist. Turning it off releases nothing here.
        if (p->useRenderTarget) {
            if (app && !app->HasRenderTargets())
                app->InitRenderTargets();
            else if (app)
                NativeMenuMgr::GetInstance()->PrepareRenderTargetResources();
        }
    } else if (std::strcmp(key, "usePostEffects") == 0) {
        // Post effects depend on render targets, the same rule that Derive keeps at load. Without
        // targets the edit is taken back; with them the day-time settings are applied again and
        // the ground's specular factor becomes 1.5 with effects or 3.0 without.
        if (p->useRenderTarget) {
            DayTime::GetInstance()->ReapplySettings();
            SetGroundSpecFactor(p->usePostEffects ? 1.5f : 3.0f);
        } else {
            p->usePostEffects = false;
        }
    } else if (std::strcmp(key, "farPlaneHighResDist") == 0) {
        // The effective distance may be anything the debugger wrote: kept within int range.
        const double inner = std::trunc(double(GetRenderDistanceSetting()) + 2000.0);
        // The upper limit leaves room for the 5000 added next, so the outer radius cannot
        // overflow. A setting of 10000 gives 12000 and 17000. Were the distance NaN, fmin would
        // return its other operand and the cast would stay defined.
        p->streamingRadiusInner = int32_t(std::fmax(std::fmin(inner, 2147483647.0 - 5000.0), -2147483648.0));
        p->streamingRadiusOuter = p->streamingRadiusInner + 5000;
    }
}

// Allocates a new page on each call and hands it to the caller; the context argument is not used.
quarra::Tweakable* CreatePerfTweak(void*) {
    return new PerfTweak;
}
