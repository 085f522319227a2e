/*
 * Fills a process-wide array of library handles and compiles animation sets over them. A slot must
 * be filled by LoadLibraries or SetLibrary before init can bind it, and init must succeed before
 * the track makers return anything but null. Replacing a library or releasing them all also drops
 * the shared bone masks.
 */
#include "Game/Varkon/SceneAnimationSet.h"

#include "Core/Application.h"
#include "Game/Render/BoneMasks.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/core/Log.h"

#include <memory>

namespace {

// Handles rather than file pointers: a handle keeps its file in the scene file cache.
std::unique_ptr<quarra::CColladaDatabase> g_libraries[SceneAnimationSet::kSharedTemplateCount];

} // namespace

int SceneAnimationSet::LoadLibraries() {
    int held = 0;
    for (int slot = 0; slot < kSharedTemplateCount; ++slot) {
        // Filled slots are skipped, so calling again retries only those that failed. If slots 0
        // and 2 load and 1 does not, the result is 2.
        if (!g_libraries[slot]) {
            auto library = std::make_unique<quarra::CColladaDatabase>(kLibraryFiles[slot]);
            if (library->isLoaded())
                g_libraries[slot] = std::move(library);
            else
                quarra::printLogf(quarra::ELL_WARNING, "SceneAnimationSet: no animation library %s", kLibraryFiles[slot]);
        }
        held += g_libraries[slot] != nullptr;
    }
    return held;
}

void SceneAnimationSet::SetLibrary(int slot, const quarra::CColladaDatabase& library) {
    if (slot < 0 || slot >= kSharedTemplateCount || !library.isLoaded()) return;
    g_libraries[slot] = std::make_unique<quarra::CColladaDatabase>(library);
    // The shared bone masks index the tracks of the library they were built over.
    ReleaseTrackWeights();
}

const quarra::CColladaDatabase* SceneAnimationSet::GetLibrary(int slot) {
    return slot >= 0 && slot < kSharedTemplateCount ? g_libraries[slot].get() : nullptr;
}

void SceneAnimationSet::ReleaseSharedTemplates() {
    for (auto& library : g_libraries) library.reset();
    ReleaseTrackWeights();
}

SceneAnimationSet::~SceneAnimationSet() {
    release();
}

bool SceneAnimationSet::init(int slot) {
    // Released before the lookup, so a failed init leaves no set from an earlier slot behind.
    release();
    const quarra::CColladaDatabase* library = GetLibrary(slot);
    if (!library) return false;
    quarra::RefPtr<quarra::CAnimationSet> set(new quarra::CAnimationSet);
    set->addAnimationLibrary(*library);
    {
        Application::ProfileScope scope("m_animationSet->compile()");
        set->compile();
    }
    // Stored only after compiling, so isReady does not report a set that is still being built.
    set_ = set;
    slot_ = slot;
    return true;
}

void SceneAnimationSet::release() {
    set_ = nullptr;
    slot_ = -1;
}

int32_t SceneAnimationSet::getClipCount() const {
    // Index 0 is the whole set here, because init adds exactly one library.
    if (!set_ || set_->getLibraryCount() == 0) return 0;
    const quarra::SResArray<quarra::SColladaRange>* clips = set_->getLibrary(0).getClipTable();
    return clips ? int32_t(clips->Count) : 0;
}

quarra::RefPtr<quarra::CColladaSceneNodeAnimatorSet> SceneAnimationSet::createClipTrack() const {
    if (!set_) return nullptr;
    return quarra::RefPtr<quarra::CColladaSceneNodeAnimatorSet>(new quarra::CColladaSceneNodeAnimatorSet(set_));
}

quarra::RefPtr<quarra::CColladaSceneNodeAnimatorSnapshot> SceneAnimationSet::createPoseTrack() const {
    if (!set_) return nullptr;
    return quarra::RefPtr<quarra::CColladaSceneNodeAnimatorSnapshot>(new quarra::CColladaSceneNodeAnimatorSnapshot(set_));
}
