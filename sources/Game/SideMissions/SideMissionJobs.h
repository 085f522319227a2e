#pragma once
// The three side-mission jobs, one per vehicle: the ambulance's rescue (a dying passenger picked
// up behind a fade and driven to one of the level's drop-off points), the van's collection (any
// of the level's pickup points, then a new delivery point) and the taxi (a waiting passenger who
// boards behind a fade and gets out at a new delivery point, staying in the world afterwards).
#include "Game/SideMissions/SideMission.h"

#include <vector>

class LevelObject;

class RescueJob : public SideMission {
public:
    // Gathers the level's dormant drop-off points.
    RescueJob();
    void StartStage(const quarra::vector3d& player, int32_t stage, int32_t& timer, float& reward) override;
    int32_t UpdatePickup(const quarra::vector3d& player, int32_t& timer, float& reward, int32_t elapsedMs) override;
    int32_t UpdateDelivery(const quarra::vector3d& player, int32_t elapsedMs) override;
    void Cleanup() override;
    int32_t GetCompletionBonus() const override { return kRescueJobTraits.completionBonus; }
    int32_t GetNameText() const override { return kRescueJobTraits.nameText; }
    int32_t GetOfferText() const override { return kRescueJobTraits.offerText; }
    int32_t GetCompletionText() const override { return kRescueJobTraits.completionText; }
    int32_t GetStartText() const override { return kRescueJobTraits.startText; }
    int32_t GetPickupDoneText() const override { return kRescueJobTraits.pickupDoneText; }
    SideMissionJobKind GetKind() const override { return kRescueSideMission; }
    void Forget(const LevelObject* object) override;
    bool HasPoints() const override;

    LevelObject* target = nullptr;
    std::vector<LevelObject*> dropOffPoints;
};

class CollectionJob : public SideMission {
public:
    // Gathers the level's dormant pickup points.
    CollectionJob();
    void StartStage(const quarra::vector3d& player, int32_t stage, int32_t& timer, float& reward) override;
    int32_t UpdatePickup(const quarra::vector3d& player, int32_t& timer, float& reward, int32_t elapsedMs) override;
    int32_t UpdateDelivery(const quarra::vector3d& player, int32_t elapsedMs) override;
    void Cleanup() override;
    int32_t GetCompletionBonus() const override { return kCollectionJobTraits.completionBonus; }
    int32_t GetNameText() const override { return kCollectionJobTraits.nameText; }
    int32_t GetOfferText() const override { return kCollectionJobTraits.offerText; }
    int32_t GetCompletionText() const override { return kCollectionJobTraits.completionText; }
    int32_t GetStartText() const override { return kCollectionJobTraits.startText; }
    int32_t GetPickupDoneText() const override { return kCollectionJobTraits.pickupDoneText; }
    SideMissionJobKind GetKind() const override { return kCollectionSideMission; }
    void Forget(const LevelObject* object) override;
    bool HasPoints() const override;

    std::vector<LevelObject*> pickupPoints;
    LevelObject* target = nullptr;
};

class TaxiJob : public SideMission {
public:
    TaxiJob();
    void StartStage(const quarra::vector3d& player, int32_t stage, int32_t& timer, float& reward) override;
    int32_t UpdatePickup(const quarra::vector3d& player, int32_t& timer, float& reward, int32_t elapsedMs) override;
    int32_t UpdateDelivery(const quarra::vector3d& player, int32_t elapsedMs) override;
    void Cleanup() override;
    int32_t GetCompletionBonus() const override { return kTaxiJobTraits.completionBonus; }
    int32_t GetNameText() const override { return kTaxiJobTraits.nameText; }
    int32_t GetOfferText() const override { return kTaxiJobTraits.offerText; }
    int32_t GetCompletionText() const override { return kTaxiJobTraits.completionText; }
    int32_t GetStartText() const override { return kTaxiJobTraits.startText; }
    int32_t GetPickupDoneText() const override { return kTaxiJobTraits.pickupDoneText; }
    SideMissionJobKind GetKind() const override { return kTaxiSideMission; }
    void Forget(const LevelObject* object) override;
    bool HasPoints() const override;

    LevelObject* target = nullptr;

private:
    // The passenger goes back to the world as an ordinary pedestrian; the job lets go of it.
    void ReleasePassenger();
};
