// The alerted characters' sightings, asked one by one or read from a record taken once per scope.
#include "Game/Varkon/SightingShare.h"

#include "Game/Varkon/Character.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/TargetingRules.h"
#include "Game/World/GameObjectManager.h"

#include <algorithm>

using quarra::vector3d;
using targeting::DistSq;

int32_t SightingShare::s_depth = 0;
bool SightingShare::s_taken = false;
std::vector<SightingShare::Entry> SightingShare::s_entries;
// Runs on across scopes and is not reset when one closes, so a caller measures its cost as a
// difference between two readings.
uint64_t SightingShare::s_walks = 0;

SightingShare::Scope::Scope() {
    ++s_depth;
}

SightingShare::Scope::~Scope() {
    // An inner scope that closes, taking the depth from 2 to 1, leaves the record in place for the
    // outer one.
    if (--s_depth > 0) return;
    s_depth = 0;
    s_taken = false;
    // The capacity stays for the next scope: the witness search opens one every crime.
    s_entries.clear();
}

uint64_t SightingShare::ListWalks() {
    return s_walks;
}

const Character* SightingShare::Walk(const Character& asker, const LevelObject* object, float range) {
    ObjectList* everyone = GameObjectManager::GetInstance()->GetList(0);
    if (!everyone) return nullptr;
    ++s_walks;
    const FactionsManager* factions = FactionsManager::GetInstance();
    const vector3d me = asker.GetPosition();
    for (LevelObject* o = everyone->first; o; o = o->next) {
        if (o == &asker) continue;
        const Character* c = AsCharacter(o);
        // The faction test is asked from the candidate towards the asker, and FindSharer keeps the
        // same order so that both ways give one answer.
        if (!c || c->m_target != object || !c->m_isAlerted || !factions->IsFriendly(c->m_faction, asker.m_faction))
            continue;
        if (DistSq(c->GetPosition(), me) > range * range) continue;
        return c;
    }
    return nullptr;
}

void SightingShare::Take() {
    // Marked as taken even if the list is missing: the scope then works with an empty record
    // instead of trying again at each question.
    s_taken = true;
    s_entries.clear();
    ObjectList* everyone = GameObjectManager::GetInstance()->GetList(0);
    if (!everyone) return;
    ++s_walks;
    for (LevelObject* o = everyone->first; o; o = o->next) {
        const Character* c = AsCharacter(o);
        // Only tests that do not depend on the asker belong here, since one record serves them
        // all; faction and range are left to FindSharer.
        if (!c || !c->m_target || !c->m_isAlerted) continue;
        s_entries.push_back({c->m_target, c, c->m_faction, c->GetPosition()});
    }
    // Grouped by target, each group in list order, so that the first one found is the walk's.
    std::stable_sort(s_entries.begin(), s_entries.end(),
                     [](const Entry& a, const Entry& b) { return std::less<const LevelObject*>()(a.target, b.target); });
}

const Character* SightingShare::FindSharer(const Character& asker, const LevelObject* object, float range) {
    // Needed for both ways to agree: the walk would match characters without a target against
    // null, while the record leaves them out.
    if (!object) return nullptr;
    if (s_depth <= 0) return Walk(asker, object, range);
    if (!s_taken) Take();
    // The search must use the same pointer order as the sort in Take, or it could miss the group.
    auto first = std::lower_bound(
        s_entries.begin(), s_entries.end(), object,
        [](const Entry& e, const LevelObject* t) { return std::less<const LevelObject*>()(e.target, t); });
    const FactionsManager* factions = FactionsManager::GetInstance();
    const vector3d me = asker.GetPosition();
    const float rangeSq = range * range;
    for (auto it = first; it != s_entries.end() && it->target == object; ++it) {
        if (it->character == &asker || !factions->IsFriendly(it->faction, asker.m_faction)) continue;
        // The limit is inclusive: with a range of 100, a friend offset by 60 and 80 gives 10000
        // against 10000 and counts.
        if (DistSq(it->position, me) > rangeSq) continue;
        return it->character;
    }
    return nullptr;
}
