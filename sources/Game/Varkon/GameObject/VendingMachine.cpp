/*
 * Sells drinks to a player close by, restocks over time and throws out pickups when wrecked.
 * ApplySpawnRecord sets price, stock and refill period; UpdateBy runs the refill clock and offers
 * the machine through PlayerUsableObject. OnEvent handles the sale, which restarts that clock, and
 * the wreck; both place their goods through SpawnAround. A flag shared by all machines keeps the
 * tutorial from showing twice in a run.
 */
#include "Game/Varkon/GameObject/VendingMachine.h"

#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/Item.h"

#include "kzf/console/Console.h"

#include <cmath>
#include <cstdlib>

constinit const RttiRecord VendingMachine::kTypeRecord = {kRttiMagic, &GameObject::kTypeRecord, "VendingMachine"};

namespace {

const ObjectTypeAutoReg g_register(VendingMachine::kTypeId, "VendingMachine", CreateObjectOf<VendingMachine>,
                                   CreateObjectFromStream<VendingMachine>);

// The tutorial's non-blocking mode.
constexpr int32_t kTutorialMode = 0;

bool g_tutorialShown = false;

} // namespace

bool VendingMachine::IsTutorialShownThisRun() {
    return g_tutorialShown;
}

void VendingMachine::ResetTutorialForTests() {
    g_tutorialShown = false;
}

void VendingMachine::ApplySpawnRecord(const GameObjectData& record) {
    GameObject::ApplySpawnRecord(record);
    price = record.value0;
    usesLeft = maxUses = record.extra[0];
    // A wreck scatters up to this many pickups of each kind: a damaged or hostile record could
    // otherwise ask for millions.
    auto bounded = [this](int32_t count, const char* what) {
        // Zero and negative counts pass unchanged; the wreck code tests for above zero before it
        // divides by them.
        if (count <= kMaxPickups) return count;
        kzf::Println("VendingMachine %s: %d %s pickups taken as %d", name.c_str(), count, what, kMaxPickups);
        return kMaxPickups;
    };
    cashPickups = bounded(record.extra[1], "cash");
    drinkPickups = bounded(record.extra[2], "drink");
    // Multiplied in 64 bits: 3,000,000 seconds make 3,000,000,000 ms, which the next line pins to
    // 2,147,483,647 instead of letting it wrap.
    const int64_t ms = int64_t(record.extra[3]) * 1000;
    refillMs = ms > INT32_MAX ? INT32_MAX : ms < INT32_MIN ? INT32_MIN : int32_t(ms);
    refillTimer = 0;
}

float VendingMachine::UpdateBy(int32_t elapsedMs) {
    const float result = GameObject::UpdateBy(elapsedMs);
    if (destroyed) return result;
    if (usesLeft < maxUses) {
        refillTimer -= elapsedMs;
        // The clock must fall below zero, and one call gives back at most one use: time beyond the
        // period is dropped, not carried over.
        if (refillTimer < 0) {
            refillTimer = 0;
            ++usesLeft;
            if (usesLeft < maxUses) refillTimer = refillMs;
        }
    }

    LevelObject* player = GetPlayerObject();
    if (!player) return result;
    if ((player->GetPosition() - GetPosition()).getLengthSQ() < kUseDistanceSq) {
        PlayerUsableObject() = this;
        if ((StoryManager::GetInstance()->tutorialsEnabled & 1) && !g_tutorialShown &&
            !ScriptManager::GetInstance()->IsCinematicPlaying()) {
            g_tutorialShown = true;
            tutorialShown = true;
            NativeMenuMgr::GetInstance()->ShowTutorial(kTutorialTitle, kTutorialText, kTutorialMode);
        }
    } else if (tutorialShown) {
        // tutorialShown belongs to this machine, so walking away from another one does not close
        // the tutorial.
        NativeMenuMgr::GetInstance()->CloseAllTutorials();
        tutorialShown = false;
    }
    return result;
}

void VendingMachine::SpawnAround(int32_t metaType, int32_t amount, int32_t turnRange, int32_t distanceRange) {
    // The sale's ranges of 120 and 150 give -60 to 59 degrees and 100 to 249 units. Both ranges
    // are divisors and must not be 0.
    const int32_t turn = std::rand() % turnRange - turnRange / 2;
    const int32_t distance = std::rand() % distanceRange + 100;
    const double a = turn * 3.14159265358979 / 180.0;
    const quarra::vector3d forward = GetNegYAxis();
    const quarra::vector3d direction(float(forward.X * std::cos(a) - forward.Y * std::sin(a)),
                                     float(forward.X * std::sin(a) + forward.Y * std::cos(a)), forward.Z);
    Item::SpawnPickup(metaType, GetPosition() + direction * float(distance), amount, true);
}

void VendingMachine::OnEvent(int32_t kind, LevelObject* other) {
    if (kind == kEventUsed) {
        if (!IsPlayerType(other) || usesLeft < 1) return;
        PlayerStandIn* player = Player::GetInstance();
        // Only a sale charges and uses up a use: a player who cannot pay gets nothing and loses
        // nothing.
        if (player->getCash() <= price) return;
        PlaySound3D("sfx_vending_machine", false, 0.0f);
        SpawnAround(kDrinkMetaType, kDrinkAmount, 120, 150);
        // A sale restarts a wait already under way: with 15000 ms, a second sale 10 seconds later
        // puts the next refill 15 seconds off again.
        refillTimer = refillMs;
        player->spendCash(price);
        --usesLeft;
        return;
    }
    if (kind != kEventDestroyed) return;
    PlayClipOnce("explosion");
    PlaySound3D("vending_machine_destroyed", false, 0.0f);
    StopTracking();
    // With cashPickups at 2 this drops 1 or 2. The count is drawn once, before SpawnAround makes
    // its own rand() calls.
    if (cashPickups > 0)
        for (int32_t n = std::rand() % cashPickups + 1; n > 0; --n) SpawnAround(kCashMetaType, -1, 90, 200);
    if (drinkPickups > 0)
        for (int32_t n = std::rand() % drinkPickups + 1; n > 0; --n) SpawnAround(kDrinkMetaType, kDrinkAmount, 90, 200);
}
