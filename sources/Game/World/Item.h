#pragma once
// Everything the player picks up by walking or driving over it: cash, health, armour, charges
// of the player's powers, collectibles, a wanted-level reduction and weapons. A placed item that
// was taken waits out its respawn period and returns; a spawned one is destroyed once taken.
// Available items show on the minimap and the menu map; items appear only within 5000 units of
// the camera. Collectibles (metatypes 157, 158, 159) keep a save index in their kind's list.
#include "Game/World/Transformation.h"

namespace quarra {
class IClipTimelineController;
}

#include <cstdint>
#include <string>
#include <vector>

// The spawn record: the common record, then the item's fields in stream order.
struct ItemData : LevelObjectData {
    int32_t secondValue = 0;
    std::string pickupSound;
    int32_t amount = 0;
    int32_t respawnPeriod = 0;
    int32_t weaponIndex = -1;

    // As LevelObjectData::Read, then the five fields; a sound length past the bytes left gives
    // no sound and a log line. True when the whole record came.
    bool Read(DataStream& stream);
    void Write(DataStream& stream) const;
};

class Item : public Transformation {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 24;
    using Record = ItemData;

    // Flags of the level object that items use.
    enum : uint32_t {
        kFlagVisible = 0x2,
        kFlagAvailable = 0x20,
        kFlagSpawnedItem = 0x200,
        kFlagFar = 0x800,
    };
    // Squared camera distance (5000 units) within which an item is shown.
    static constexpr double kShowRangeSq = 25000000.0;
    static constexpr int32_t kCollectibleLists = 3;

    explicit Item(bool deleteOnUnload);
    // Out of its collectible and script lists.
    ~Item() override;

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // Releases the scene node and leaves the item's lists first, then the base's Unload (which
    // may delete the item).
    void Unload() override;
    // The base's post-load; an item whose metatype has a pool slot has the pool prepare that
    // slot's instances for it.
    void PostLoad() override;
    // The level object's node with the glow technique and the "pickup" clip playing: once, for
    // a cash drop (which turns into cash at its next update after the clip), else looping.
    quarra::ISceneNode* CreateSceneNode(int32_t a, void* out, int32_t b) override;
    // The node's clip no longer calls back into the item.
    void ReleaseSceneNode() override;
    NodeCallback GetNodeCallback() const override { return nullptr; }
    void DrawDebug(void*) override {}
    // Update by the state machine's frame time.
    float Update() override;
    // The update of `elapsedMs` milliseconds: respawn counting, minimap and map point, range.
    void UpdateBy(uint32_t elapsedMs);

    // Part of the common load, the fields, availability and the collectible registration.
    void Load(const ItemData& record);
    static LevelObject* CreateFromStream(DataStream& stream, int32_t deleteOnUnload);

    // A pickup made at run time from the (mapped) metatype's template; amount -1 keeps the
    // template's. Null, with a log line, for a metatype out of range or not of an item.
    static Item* SpawnPickup(int32_t metaType, const quarra::vector3d& position, int32_t amount, bool scatter);
    // Script items: remembered until ClearScriptItems destroys them; metatype -1 makes none.
    static Item* SpawnScriptItem(int32_t metaType, const quarra::vector3d& position);
    static void ClearScriptItems();
    static const std::vector<Item*>& GetScriptItems();

    static bool IsAvailable(const Item* item);
    static bool CanPickup(const Item* item);
    // Takes the item when available and allowed: effect, sound, collection, then gone.
    static void Pickup(Item* item, bool autoEquip);
    static void Apply(Item* item, bool autoEquip);
    static void OnCollected(Item* item);
    static void PlayPickupSound(const Item* item);
    static void MakeAvailable(Item* item);
    // Save loading: a spawned item goes at once; a placed one is hidden and starts counting.
    static void SetTaken(Item* item);
    static int32_t GetWeaponId(const Item* item) { return item ? item->weaponIndex : -1; }
    static int32_t GetSaveIndex(const Item* item) { return item ? item->saveIndex : -1; }

    // The collectibles of metatype 157, 158 and 159 in load order.
    static const std::vector<Item*>& GetCollectibles(int32_t list);
    // The metatype a spawn of `metaType` with that amount creates.
    static int32_t MapSpawnMetaType(int32_t metaType, int32_t amount);

    // The first material of the model's node of that id takes its renderer's technique
    // "default"; nothing when the node, its material or such a technique is missing.
    static void SetDefaultTechnique(quarra::ISceneNode* model, const char* nodeId);

    // Moves the glow out of sight (shop previews).
    void HideGlow();
    // The clip player's end callback of a cash drop: the drop turns into cash at its next
    // update, never inside the callback (which runs inside the node's animation).
    static void OnDropAnimationEnd(quarra::IClipTimelineController* clip, void* item);
    bool IsDropEnded() const { return dropEnded_; }

    void Hide();
    void Show();
    bool IsSpawnedItem() const { return (flags & kFlagSpawnedItem) != 0; }

    bool skipNextUpdate = false;
    int32_t weaponIndex = -1;
    int32_t respawnPeriod = 0;
    uint32_t respawnTimer = UINT32_MAX;
    int16_t amount = 0;
    int16_t secondValue = 0;
    bool collected = false;
    std::string pickupSound;
    int32_t saveIndex = -1;

private:
    // Releases the node and destroys the item at once (spawned items when taken).
    static void Remove(Item* item);
    // A spawned pickup of exactly that metatype (no mapping); null (logged) when it is no item.
    static Item* MakePickup(int32_t metaType, const quarra::vector3d& position, int32_t amount);
    void SetupGlow(quarra::ISceneNode* node, bool drop);
    // The drop's clip ended: a cash item of its amount in its place, the drop destroyed
    // through the pending-deletion list.
    void FinishDrop();
    bool dropEnded_ = false;
    // Leaves the collectible and script lists.
    void LeaveLists();
    void RemoveMarkers();
    int32_t collectibleList_ = -1;
};
