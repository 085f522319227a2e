#pragma once
// A vending machine (kind 35): the player who comes within 250 units may use it; a use sells a
// drink for its price while uses are left, and the uses come back one at a time, one refill
// period apart. Wrecked, it scatters cash and drinks and sells nothing more. The first machine
// the player meets in a run shows the vending tutorial.
#include "Game/Varkon/GameObject/GameObject.h"

class VendingMachine : public GameObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 35;
    using Record = GameObjectData;
    // Squared distance (250 units) within which the player may use the machine.
    static constexpr float kUseDistanceSq = 62500.0f;
    static constexpr int32_t kDrinkMetaType = 206;
    static constexpr int32_t kDrinkAmount = 20;
    static constexpr int32_t kCashMetaType = 320;
    static constexpr int32_t kTutorialTitle = 12600;
    static constexpr int32_t kTutorialText = 12601;
    // The most pickups of each kind a wreck scatters (a record asking for more is logged).
    static constexpr int32_t kMaxPickups = 16;

    explicit VendingMachine(bool deleteOnUnload) : GameObject(deleteOnUnload) {}

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // The prop's, then the price (value0), uses (extra 0), cash and drink pickup counts (extra 1
    // and 2, at most kMaxPickups each) and refill period (extra 3, seconds).
    void ApplySpawnRecord(const GameObjectData& record) override;
    // The prop's update; an intact machine refills and offers itself to the player near it.
    float UpdateBy(int32_t elapsedMs) override;
    // Kind 3: a sale to the player; kind 4: the wreck and its scattered pickups.
    void OnEvent(int32_t kind, LevelObject* other) override;

    // Whether the run's vending tutorial has been shown (it is shown once a run).
    static bool IsTutorialShownThisRun();
    static void ResetTutorialForTests();

    int32_t price = 20;
    int32_t drinkPickups = 1;
    int32_t cashPickups = 2;
    int32_t usesLeft = 5;
    int32_t maxUses = 5;
    int32_t refillMs = 15000;
    int32_t refillTimer = 0;
    bool tutorialShown = false;

private:
    // A pickup of the metatype turned by (rand() mod turnRange) - turnRange / 2 degrees from the
    // machine's front, (rand() mod distanceRange) + 100 units away.
    void SpawnAround(int32_t metaType, int32_t amount, int32_t turnRange, int32_t distanceRange);
};
