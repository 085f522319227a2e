// The player's career: cash, respect and levels with their feedback, crimes reported against
// the wanted level, followers per follower class, travelled distances, stunt and jump rewards,
// the kill streak and the release of the car rentals.
#include "Game/Varkon/Player.h"

#include "Core/Application.h"
#include "Game/Achievements/Achievements.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Persistence/TrackParamsFile.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"

#include "kzot/TrackingManager.h"

#include <algorithm>

namespace {

// The tracking parameters and, for the current player, the record the shops still read.
void TrackCash(const Player* player, int32_t cash) {
    // The whole set is read, changed in one field and written back, so the other parameters keep
    // their values.
    TrackParams values = TrackParamsFile::Values();
    values.cash = cash;
    TrackParamsFile::SetValues(values);
    if (player == Player::GetCurrent()) PlayerStandIn::GetInstance()->cash = cash;
}

bool IsStoryType(const LevelObject* object) {
    const Character* c = AsCharacter(object);
    return c && c->animationOwner().storyType;
}

// The crime of the act against a character: story characters raise the second event.
void ReportAgainst(LevelObject* object, int32_t plain, int32_t story) {
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    // Nothing is reported for a null object, without a manager, or when the manager does not count
    // the object as a crime.
    if (!wanted || !object || !wanted->CountsAsCrime(object)) return;
    wanted->ReportCrime(IsStoryType(object) ? story : plain);
}

// The act against a character, or against each occupant of a vehicle.
void ReportAgainstOccupants(LevelObject* object, int32_t plain, int32_t story) {
    // The vehicle itself raises nothing: an empty one reports no crime, and one with two occupants
    // reports up to two.
    if (Vehicle* vehicle = AsVehicle(object)) {
        for (int32_t s = 0; s < vehicle->GetSeatCount(); ++s)
            if (Character* occupant = vehicle->getOccupant(s)) ReportAgainst(occupant, plain, story);
        return;
    }
    if (AsCharacter(object)) ReportAgainst(object, plain, story);
}

} // namespace

// --- cash ------------------------------------------------------------------------------------

void Player::addCash(int32_t amount) {
    // With infinite money a loss or a zero is ignored, but a gain is still added.
    if (m_infiniteMoney && amount <= 0) return;
    m_cash += amount;
    CHudManager::GetInstance()->AnimateCash(amount);
    TrackCash(this, m_cash);
}

void Player::setCash(int32_t amount) {
    // With infinite money the cash can only rise: at 500, setting 300 is ignored and setting 800
    // is stored. No cash animation runs here, unlike in addCash.
    if (m_infiniteMoney && amount <= m_cash) return;
    m_cash = amount;
    TrackCash(this, m_cash);
}

void Player::setInfiniteMoney(bool flag) {
    m_infiniteMoney = flag;
    if (GetCurrent() == this) PlayerStandIn::GetInstance()->infiniteMoney = flag;
}

void Player::spendCash(int32_t amount) {
    if (m_infiniteMoney && amount >= 0) return;
    // Capped before anything else uses it, so the achievement and the display get what was really
    // paid: spending 500 with 200 in hand takes 200, counts 200 and animates -200.
    amount = std::min(amount, m_cash);
    m_cash -= amount;
    TrackCash(this, m_cash);
    Achievements::GetInstance()->AddCashSpent(amount);
    CHudManager::GetInstance()->AnimateCash(-amount);
}

// --- respect and levels ----------------------------------------------------------------------

int32_t Player::getLevelFromRespect() const {
    return StoryManager::GetInstance()->LevelForRespect(m_respect);
}

void Player::setLevel(int32_t level, bool track) {
    m_level = level;
    // m_level counts from 0 and the tracked level from 1, so index 4 is tracked as 5.
    if (track) SetTrackedPlayerLevel(uint32_t(level) + 1, true);
    Achievements::GetInstance()->SetLevelStat(level);
}

// Takes over a respect total without the rewards of a level-up: no skill points, unlocks or save.
// With a level of 0 or below only the respect is stored, so the order in which level and respect
// are restored matters.
void Player::loadRespect(int32_t respect) {
    m_respect = respect;
    if (m_level <= 0) return;
    setLevel(getLevelFromRespect(), true);
    m_levelUpPending = false;
    // Must be set before levelProgress runs, which reads it to decide whether the last level is
    // reached.
    m_levelShown = m_level;
    m_levelProgress = m_displayedLevelProgress = levelProgress();
}

int32_t Player::levelProgress() const {
    const StoryManager* story = StoryManager::GetInstance();
    const int32_t last = story->GetLevelCount() - 1;
    const int32_t level = getLevelFromRespect();
    // There is no next threshold to measure against at the last level, so the bar is full. This
    // also keeps level + 1 below within the table.
    if (m_levelShown >= last || level >= last) return 100;
    const int32_t t0 = story->GetLevelValue(level);
    const int32_t t1 = story->GetLevelValue(level + 1);
    // Two equal thresholds would make the division below divide by zero.
    if (t0 == t1) return 0;
    // The share of the way to the next threshold: with thresholds 1000 and 3000, a respect of 1500
    // gives 500 * 100 / 2000 = 25. Doubles keep the product from overflowing an int.
    return int32_t(double(m_respect - t0) * 100.0 / double(t1 - t0));
}

// The number counts from 1, unlike m_level. The points go both to the balance and to the earned
// total, which have to grow together; without an upgrades record only the event is tracked.
void Player::noteLevelReached(int32_t number) {
    if (kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance())
        tracker->TrackEvent<kzot::A>(kLevelReachedEvent, 0, number);
    if (!m_upgrades) return;
    m_upgrades->points += m_upgrades->pointsPerLevel;
    m_earnedSkillPoints += m_upgrades->pointsPerLevel;
}

// Comes on top of the points from noteLevelReached. The loop runs over level indices from 0, so a
// remainder of 4 picks indices 4, 9 and 14. Gaining three levels from index 3 covers 3, 4 and 5
// and pays one bonus, for index 4.
void Player::addExtraSkillPoints(int32_t firstGained, int32_t gained) {
    if (!m_upgrades) return;
    // Every fifth level (5, 10, 15, ...) gives the level's points once more.
    for (int32_t i = firstGained; i < firstGained + gained; ++i)
        if (i % 5 == 4) {
            m_upgrades->points += m_upgrades->pointsPerLevel;
            m_earnedSkillPoints += m_upgrades->pointsPerLevel;
        }
}

void Player::saveUnlessMission() {
    if (!StoryManager::GetInstance()->IsMissionRunning()) SaveFile().Save(GetSaveFileName());
}

void Player::setRespect(int32_t respect) {
    if (m_level < 0) return;
    StoryManager* story = StoryManager::GetInstance();
    m_respect = respect;
    const int32_t level = getLevelFromRespect();
    const int32_t gained = level - m_level;
    // The new respect is already stored at this point. A fall in respect therefore keeps the
    // level, and with it the unlocks and points.
    if (gained <= 0) return;
    // The level reached decides: tested on the level left, the feedback would still run on
    // reaching the last level, and levelUp (which never passes the last) would always show it.
    if (level + 1 != story->GetLevelCount()) m_levelUpStage = 1;
    m_levelUpPending = true;
    story->RefreshShopItems();
    story->HideRevealedObjects();
    for (int32_t k = 0; k < gained; ++k) {
        // m_level is still the old level, and setLevel must not run before this loop and the bonus
        // points below are done. From index 2 the first gained number is 2 + 2 + 0 = 4, whose
        // table index is 3.
        const int32_t number = m_level + 2 + k;
        noteLevelReached(number);
        story->NotifyLevel(number);
        // Each gained level's own tables (the level index reached, number - 1), as levelUp
        // applies them.
        story->UnlockLevelItems(number - 1, true);
        story->RevealLevelObjects(number - 1);
    }
    addExtraSkillPoints(m_level + 1, gained);
    setHealth(m_maxHealth);
    story->UnlockLevelItems(level, false);
    story->RevealLevelObjects(level);
    // Reads the level from m_respect, not from m_level, so it needs the new respect stored but not
    // the new level.
    recomputeFollowerQuota();
    setLevel(level, true);
    // Comes after level, health and quota are updated, so a save taken here finds them in their
    // new state.
    saveUnlessMission();
    Achievements::GetInstance()->SetLevelStat(m_level);
}

void Player::levelUp(int32_t count) {
    if (count < 1) return;
    StoryManager* story = StoryManager::GetInstance();
    const int32_t levels = story->GetLevelCount();
    // Limits the gain to the levels left: with 10 levels and m_level 8, a count of 5 becomes
    // min(5, 10 - 1 - 8) = 1. At the last level it becomes 0 and the call ends without effect.
    count = std::min(count, std::max(0, levels - 1 - m_level));
    if (count < 1) return;
    const int32_t target = m_level + count;
    // With 10 levels a target of 9 is the last one, and the feedback stage stays as it was.
    if (target + 1 != levels) m_levelUpStage = 1;
    m_levelUpPending = true;
    const int32_t respect = story->GetLevelValue(target);
    story->RefreshShopItems();
    story->HideRevealedObjects();
    for (int32_t k = 0; k < count; ++k) noteLevelReached(m_level + 2 + k);
    // Starts at level 0, where setRespect applies the tables of the gained levels only.
    for (int32_t l = 0; l <= target; ++l) {
        story->UnlockLevelItems(l, false);
        story->RevealLevelObjects(l);
    }
    story->NotifyLevel(target + 1);
    // Needs the old m_level, so it has to stay ahead of setLevel.
    addExtraSkillPoints(m_level + 1, count);
    setHealth(m_maxHealth);
    // The respect moves to the target's threshold first, because the next line derives the level
    // from it, as does the quota.
    m_respect = respect;
    setLevel(getLevelFromRespect(), true);
    recomputeFollowerQuota();
    saveUnlessMission();
    Achievements::GetInstance()->SetLevelStat(m_level);
}

// Takes at most one step per call: stage 1 shows the text and becomes 2, and stage 2 waits until
// the pop-up is allowed, then becomes 0. The result is the stage after the step, so 0 means
// nothing is left to show.
int32_t Player::updateLevelUpFeedback() {
    InGameTextLayout* text = InGameTextLayout::GetInstance();
    if (m_levelUpStage == 2) {
        if (text->CanShowUnlockPopup()) {
            text->ShowUnlockPopup(m_level);
            m_levelUpStage = 0;
        }
    } else if (m_levelUpStage == 1) {
        text->ShowText("Level Up");
        m_levelUpStage = 2;
    }
    return m_levelUpStage;
}

// --- crimes ----------------------------------------------------------------------------------

void Player::rewardDestruction(LevelObject* object, int32_t respect) {
    // Occupants of a vehicle that counts as a crime are handled by recursion, each paying its own
    // m_killRespect first. A vehicle worth 20 with two occupants worth 5 each adds 5 + 5 + 20 =
    // 30.
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    if (object && wanted && wanted->CountsAsCrime(object)) {
        if (Vehicle* vehicle = AsVehicle(object)) {
            wanted->ReportCrime(IsStoryType(object) ? 3 : 2);
            for (int32_t s = 0; s < vehicle->GetSeatCount(); ++s)
                if (Character* occupant = vehicle->getOccupant(s)) rewardDestruction(occupant, occupant->m_killRespect);
        } else if (AsCharacter(object)) {
            wanted->ReportCrime(IsStoryType(object) ? 12 : 11);
        }
    }
    // Paid even for a null object or one that is no crime. m_respect is read only now, so what the
    // occupants added is kept.
    setRespect(m_respect + respect);
}

void Player::reportCharacterHurt(LevelObject* character) {
    ReportAgainst(character, 5, 7);
}

void Player::reportAimedAt(LevelObject* object) {
    ReportAgainstOccupants(object, 0, 1);
}

void Player::reportRunOver(LevelObject* object) {
    ReportAgainstOccupants(object, 6, 8);
}

void Player::reportCarjack(LevelObject* victim) {
    ReportAgainst(victim, 9, 10);
}

// --- followers -------------------------------------------------------------------------------

namespace {

// Stops the list's last follower following the player; the follow bookkeeping takes it out of
// the list, and a follower it does not take out (a named one) is taken out here.
void DropLastFollower(Player& player, std::vector<Character*>& list) {
    Character* last = list.back();
    // The size shows whether follow(nullptr) already took the entry out. Either way the list must
    // end up shorter, or the loop in recomputeFollowerQuota would not finish.
    const size_t before = list.size();
    last->follow(nullptr);
    if (list.size() == before && !list.empty() && list.back() == last) player.removeFollower(last);
}

} // namespace

void Player::recomputeFollowerQuota() {
    std::fill(std::begin(m_followerQuota), std::end(m_followerQuota), 0);
    m_followerQuotaTotal = 0;
    // Each grant is one place in the class it names: grants 0, 0 and 1 give class 0 two places and
    // class 1 one, three in total. Other numbers are skipped, which also guards the index.
    for (int32_t followerClass : StoryManager::GetInstance()->GetLevelSlotGrants(getLevelFromRespect()))
        if (followerClass >= 0 && followerClass < kFollowerClasses) ++m_followerQuota[followerClass];
    for (int32_t quota : m_followerQuota) m_followerQuotaTotal += quota;
    // When a class shrinks, the followers who joined it last leave first.
    for (int32_t c = 0; c < kFollowerClasses; ++c)
        while (int32_t(m_followers[c].size()) > m_followerQuota[c]) DropLastFollower(*this, m_followers[c]);
}

void Player::addFollower(Character* character) {
    if (!character) return;
    // The clamp makes any level a valid list index: a negative one joins class 0, one too high
    // joins the top class.
    const int32_t followerClass = std::clamp(character->m_level, 0, kFollowerClasses - 1);
    // Once all places are taken, each lower class holding more than its quota gives one back. Such
    // a surplus comes from canRecruit, which lets a full class borrow a place from a higher one.
    if (m_followerCount >= m_followerQuotaTotal)
        for (int32_t c = 0; c < followerClass; ++c)
            if (int32_t(m_followers[c].size()) > m_followerQuota[c]) DropLastFollower(*this, m_followers[c]);
    if (!s_followerTutorialShown) {
        s_followerTutorialShown = true;
        InGameTextLayout::GetInstance()->ShowTutorial(kFollowerTutorialTitle, kFollowerTutorialText, 0);
    }
    // The newcomer joins whatever the quota says; canRecruit is where room is tested.
    m_followers[followerClass].push_back(character);
    // The count stands for the sum of all the lists, so it must change with each entry added or
    // erased.
    ++m_followerCount;
}

void Player::removeFollower(Character* character) {
    // All lists are searched instead of the one for the character's level, so a level changed
    // since joining does no harm. A character in none of them changes nothing.
    for (std::vector<Character*>& list : m_followers) {
        auto it = std::find(list.begin(), list.end(), character);
        if (it == list.end()) continue;
        list.erase(it);
        --m_followerCount;
    }
}

bool Player::canRecruit(int32_t followerClass) const {
    if (followerClass < 0 || followerClass >= kFollowerClasses) return false;
    const int32_t held = int32_t(m_followers[followerClass].size());
    if (held < m_followerQuota[followerClass] && m_followerCount < m_followerQuotaTotal) return true;
    // Past this line the class is full, has a quota of its own and the total still has room. With
    // quotas 1 and 2 and one follower in each, class 0 may recruit again, because class 1 has a
    // free place.
    if (m_followerQuota[followerClass] <= 0 || m_followerCount >= m_followerQuotaTotal) return false;
    // A full class may still recruit while a higher class has room: the newcomer takes that
    // place.
    for (int32_t c = followerClass + 1; c < kFollowerClasses; ++c)
        if (int32_t(m_followers[c].size()) < m_followerQuota[c]) return true;
    return false;
}

void Player::orderFollowersToAttack(LevelObject* target) {
    for (std::vector<Character*>& list : m_followers)
        for (Character* follower : list) {
            if (!follower) continue;
            if (target) {
                follower->updateTargetHostility(target, 1);
                const Character* victim = AsCharacter(target);
                // Hostility was raised for any target, but it becomes the follower's target only
                // if it is a targetable character this follower can target. Otherwise the former
                // target stays.
                if (victim && victim->isTargetable() && follower->canTarget(target)) follower->m_target = target;
            } else {
                follower->m_targetIsEnemy = false;
                follower->m_target = nullptr;
            }
            follower->SetProperty(146, 1);
        }
}

void Player::setFollowersHeld(bool active) {
    for (std::vector<Character*>& list : m_followers)
        for (Character* follower : list) {
            if (!follower) continue;
            // The argument tells whether the followers are active: true clears the hold flag,
            // false sets it.
            if (active) {
                follower->clearHoldFlag(false);
                follower->flags |= kFlagActive;
            } else {
                follower->setHoldFlag(false);
                follower->flags &= ~uint32_t(kFlagActive);
            }
        }
}

// --- distances, stunts, jumps ----------------------------------------------------------------

void Player::addTravelDistance(float distance, int32_t kind) {
    if (kind < 0 || kind > 3) return;
    m_distanceCounters[kind] = int32_t(float(m_distanceCounters[kind]) + distance);
    if (m_distanceCounters[kind] >= 100000) {
        // The counter restarts from 0 and the excess is not carried over: 99990 plus 25 counts one
        // unit and leaves 0.
        m_distanceCounters[kind] = 0;
        Achievements::GetInstance()->CountDistanceUnit(kind);
    }
}

namespace {

int32_t StuntRespect(int32_t metres) {
    // Whole-number division rounds down: 50 metres give 800 / 100 = 8. The cap of 100 is reached
    // at 625 metres.
    return std::min(metres * 16 / 100, 100);
}

} // namespace

void Player::addStuntDistance(int32_t distance) {
    m_stuntDistance += distance;
    if (m_stuntDistance <= 4000) return;
    const int32_t metres = m_stuntDistance / 100;
    const int32_t respect = StuntRespect(metres);
    // The message is renewed only when the respect changes: 41 to 43 metres all give 6, and 44
    // gives 7.
    if (respect == m_stuntShownRespect) return;
    m_stuntShownRespect = respect;
    InGameTextLayout::GetInstance()->ShowStuntMessage(kStuntText, metres, respect);
}

void Player::endStunt() {
    // The reward starts at 4100, later than the message, which appears above 4000. At 4100 it is
    // 41 metres and 41 * 16 / 100 = 6 respect.
    if (m_stuntDistance >= 4100) {
        const int32_t metres = m_stuntDistance / 100;
        Achievements::GetInstance()->RecordJumpBestA(metres);
        if (metres * 16 >= 100) {
            const int32_t respect = StuntRespect(metres);
            setRespect(m_respect + respect);
            InGameTextLayout::GetInstance()->ShowStuntMessage(kStuntText, metres, respect);
        }
    }
    m_stuntDistance = 0;
    // No respect worked out from a positive distance is -1, so the next stunt's first message is
    // sure to differ and be shown.
    m_stuntShownRespect = -1;
}

void Player::addJumpDistance(int32_t distance) {
    m_jumpDistance += distance;
    if (m_jumpDistance < 1501) return;
    const int32_t metres = m_jumpDistance / 100;
    // Unlike the stunt reward this has no cap: 15 metres give 990 / 100 = 9, and 200 give 132.
    const int32_t respect = metres * 66 / 100;
    if (respect == m_jumpShownRespect) return;
    m_jumpShownRespect = respect;
    InGameTextLayout::GetInstance()->ShowStuntMessage(kJumpText, metres, respect);
}

void Player::awardJump() {
    if (m_jumpDistance >= 1600) {
        const int32_t metres = m_jumpDistance / 100;
        Achievements::GetInstance()->RecordJumpBestB(metres);
        int32_t respect = metres * 66 / 100;
        const int32_t preset = GetWorldPreset();
        // The range test guards the index; a preset outside 0 to 7 counts as not taken.
        const bool taken = preset >= 0 && preset < 8 && s_presetRewardTaken[preset];
        // A fixed 100 on top: a jump of 16 metres pays 10, or 110 with the bonus.
        if (s_doubleReward && !taken) respect += 100;
        setRespect(m_respect + respect);
        InGameTextLayout::GetInstance()->ShowStuntMessage(kJumpText, metres, respect);
    }
    m_jumpDistance = 0;
    m_jumpShownRespect = -1;
}

// --- kill streak -----------------------------------------------------------------------------

void Player::registerKill() {
    const uint32_t now = Application::GetDeviceTimeMs();
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFFB to 5 is
    // 10. A kill exactly at the end of the window still counts.
    if (now - m_lastKillTimeMs <= uint32_t(m_killStreakWindowMs))
        ++m_killStreak;
    else
        m_killStreak = 1;
    // Each kill starts the window anew, so the streak is bounded by the gap between kills, not by
    // its total length.
    m_lastKillTimeMs = now;
}

int32_t Player::getKillStreak(bool peek) {
    // Peeking returns the stored count even if the window has run out. Otherwise an expired streak
    // is cleared first, by the same limit as in registerKill.
    if (!peek && m_killStreak > 0 &&
        Application::GetDeviceTimeMs() - m_lastKillTimeMs > uint32_t(m_killStreakWindowMs))
        m_killStreak = 0;
    return m_killStreak;
}

// --- rentals ---------------------------------------------------------------------------------

void Player::clearRentals() {
    GameObjectManager* objects = GameObjectManager::GetInstance();
    // Taken by reference, so that the player's own slot is emptied, even when there is no object
    // manager to despawn the vehicle.
    for (LevelObject*& vehicle : m_rentalVehicle) {
        if (vehicle && objects) objects->DespawnObject(vehicle);
        vehicle = nullptr;
    }
    ShopManager* shop = ShopManager::GetInstance();
    // Here and in the rental point ids below, -1 marks an empty entry, as 0 could be a real one.
    for (int32_t& held : shop->heldRentals) held = -1;
    std::fill(std::begin(m_rentalPointId), std::end(m_rentalPointId), -1);
    m_rentalSpawned = nullptr;
    if (m_soundVehicle) m_soundVehicle->releaseEngineSound();
    m_soundVehicle = nullptr;
}
