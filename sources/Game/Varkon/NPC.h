#pragma once
// Every character that is not the player: pedestrians, gang members, police and the story
// characters of the level data, spawned by the population code or by scripts. On top of the
// character it takes its fighting and behaviour values from its spawn record, shares one
// skeleton binding per pooled model instance, fades in when spawned and out as a corpse, ignores
// friendly fire, credits the player with its kill, drops its weapon and cash when it dies, may be
// marked as a mission target, and decides each frame what it wants (updateState, NPCState.cpp).
// Game thread only.
#include "Game/Varkon/Character.h"

#include <cstdint>
#include <vector>

class DataStream;
struct NpcData;

class NPC : public Character {
public:
    static const RttiRecord kTypeRecord;
    // The object kind of the NPC spawn records.
    static constexpr int32_t kTypeId = 10;
    using Record = NpcData;
    // m_npcFlags: the NPC is a mission target with its minimap marker.
    static constexpr uint32_t kMissionTarget = 0x200000;
    // The words each pooled model instance is given (the binding's nine and the two hands).
    static constexpr int32_t kPoolWords = 11;
    // The pickups of a dying NPC's cash: beside the body, and under the vehicle that hit it.
    static constexpr int32_t kCashPickup = 78;
    static constexpr int32_t kCashPickupUnderVehicle = 79;
    static constexpr const char* kLeftHand = "l_h_weapon-node";
    static constexpr const char* kRightHand = "r_h_weapon-node";

    explicit NPC(bool deleteOnUnload);
    ~NPC() override;

    // The type registry's two create functions.
    static LevelObject* create(int32_t deleteOnUnload);
    // The record, an NPC loaded from it, then PostLoad. Null, with a log line, for a record cut
    // short.
    static LevelObject* createFromStream(DataStream& stream, int32_t deleteOnUnload);

    // The record's values into the character (see NPC.cpp for the steps).
    using Character::Load;
    void Load(const NpcData& record);

    // --- the overrides, in the order of their slots ----------------------------------------------
    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // A pooled node with the binding and hands its instance keeps; the binding's node under the
    // world's root.
    quarra::ISceneNode* CreateSceneNode(int32_t words, void* out, int32_t attach) override;
    // The binding's node back under the NPC's node, the node back to the pool, the binding and
    // hands forgotten.
    void ReleaseSceneNode() override;
    // Binds the skeleton of a pooled instance once and keeps the binding and hands with it.
    NodeCallback GetNodeCallback() const override;
    void Activate() override;
    // Only when active: the mission mark goes, then no NPC, named vehicle's driver seat or the
    // player keeps pointing at this NPC.
    void Deactivate() override;
    void Unload() override;
    // The pool's instances of the metatype's slot are bound now, not at the first spawn.
    void PostLoad() override;
    void onspawn() override;
    void OnDespawn() override;
    void setAimedAt(bool on, Character* aimer);
    using Character::Update;
    // Corpse fade, cover poll and the AI step while alive, the character's frame, the fade-in.
    void Update(int32_t dt) override;
    void Init() override;
    void setupMaterials() override;
    int32_t TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t value) override;
    // The death of the behaviour and the scripts: with the drops.
    void die(bool withAnimation) override { die(withAnimation, true); }
    void die(bool withAnimation, bool drop);
    void selectWeapon(int32_t id) override;
    // The AI step: what the NPC wants this frame (NPCState.cpp).
    void updateState() override;
    void refreshState() override { Character::refreshState(); }
    bool isTargetable() const override;
    virtual bool isMissionTarget() const { return (m_npcFlags & kMissionTarget) != 0; }

    void setMissionTarget(bool on, bool withMarker);
    // The "Object_Alpha" of every material but "shadow"; on switches to the translucent
    // technique where the renderer has it, off returns to the opaque one.
    void setFadeAlpha(bool on, float alpha);

    // --- the pooled binding ------------------------------------------------------------------
    // What one pooled instance keeps for every NPC that takes it.
    struct NodeRecord;
    static const NodeRecord* FindNodeRecord(const quarra::ISceneNode* node);
    // Skeleton bindings made for pooled instances since the start (tests).
    static int32_t GetPooledBindCount();
    // Forgets every instance record (the world going, tests).
    static void ForgetNodeRecords();

    // --- stand-ins of the shop and outfit -----------------------------------------------------
    // STAND-IN until the outfit's stat bonuses land: the second of the worn clothes' four
    // bonuses, summed (P of the cash drop).
    static int32_t s_outfitCashBonus;
    // The "Cover from target" tweak: with it, only a cover between the NPC and its target counts
    // as facing the target.
    static bool s_coverFromTarget;
    // STAND-IN until the story's held objects land: the objects the story holds, whose deaths
    // drop nothing.
    static std::vector<const LevelObject*>& StoryHeldObjects();

    uint32_t m_npcFlags = 0;
    int32_t m_cashDrop = 0;
    // Frame time since a named NPC on a path last logged where it walks.
    static constexpr int32_t kWalkReportMs = 2000;
    int32_t m_walkReportMs = 0;
    bool m_announced = false;
    // A named NPC says when it has sat down in a vehicle (once for each time).
    bool m_seatReported = false;
        // The last vehicle search (game time, ms): the in-sight search runs at most every 250 ms.
    uint32_t m_vehicleSearchTime = 0;

private:
    // The drops of a death: the weapon when it can be dropped, the cash.
    void dropItems();
    // Takes the NPC off the mission-target list and the minimap.
    void clearMissionMark();
    // Weapon inventory with own weapon objects and unlimited ammunition, weapon 1 in hand.
    void armForSpawn();

    // The AI step's parts (NPCState.cpp), in their order.
    void followLeader();
    void updateHostility(uint32_t now);
    void policeResponse(uint32_t now, Character* player, float playerSq);
    void reactToPlayerFaction(Character* player, float playerSq);
    void chooseTargetAndVehicle(uint32_t now);
    void handleVehicle();
    void pursue();
    void coverCycle(uint32_t now);
    // What the step asks of the character.
    bool cond(int32_t id) const;
    void setWant(uint32_t bit, bool on);
    void setState(uint32_t bit, bool on);
    // The way to a vehicle's seat: the vehicle as the target with the entry wanted.
    void goToVehicle(bool closeDoor, Vehicle* vehicle);
    // The target kept while it is in the world, else the best one of the target search.
    LevelObject* selectTarget();
    // The nearest vehicle within 3000 units with a seat to enter (not the player's; with
    // inSight only one the NPC sees).
    Vehicle* findNearbyVehicle(bool inSight);
    void claimDriverSeat(Vehicle* vehicle);
    bool holdsSeatIn(Vehicle* vehicle) const;
};

// The object as an NPC (by its class record), or null.
NPC* AsNPC(LevelObject* object);
