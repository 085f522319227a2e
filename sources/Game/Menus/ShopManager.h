#pragma once
// STAND-IN: the shop catalogue, outfits and skill upgrades as the progress file, the
// achievement rewards (EquipItem) and the shops' stock lists meet them: the six item lists
// (weapons, ammunition, three clothes lists, rental vehicles) with the fields and operations of
// their items, the held rental of each vehicle kind, the three worn clothes, and the skill
// levels with the upgrade points. The shop manager of the menus replaces this file. Its items
// are owned, held and maxed as a whole, whatever character asks.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class LevelObject;
class RentalStock;

struct ShopItem {
    // The catalogue id.
    int32_t id = 0;
    // The text id of the item's localised name.
    int32_t nameId = -1;
    bool owned = false;
    // The id the shops' stock lists name the item by.
    int32_t stockId = 0;
    int32_t price = 0;
    int32_t trackingValue = 0;
    // The id the level-up pop-up shows the item by, and its purchase (-1: it cannot be bought).
    int32_t displayId = 0;
    int32_t purchase = -1;
    int32_t ammoType = -1;
    int32_t armourMax = 0;
    int32_t amount = 0;
    // The weapon pickup or shop metatype id (-1 none) and the catalogue id of the item that
    // must be owned first (-1 none).
    int32_t metaTypeId = -1;
    int32_t requiredId = -1;
    // The kind of a clothes item (0 to 2).
    int32_t kind = 0;
    bool held = false;
    bool maxed = false;
    // Locked items are shown in the shops but cannot be bought.
    bool locked = false;

    bool OwnedBy(const LevelObject*) const { return owned; }
    // Owns the item ("ShopItem::Give <id>"); 1.
    int32_t Give(LevelObject* character, int32_t flag);
    // The item goes back to the shop ("ShopItem::TakeBack <id>").
    void TakeBack(LevelObject* character);
    bool HeldBy(const LevelObject*) const { return held; }
    void ClearHeld(LevelObject*) { held = false; }
    void SetMaxed(LevelObject*) { maxed = true; }
    void ClearMaxed(LevelObject*) { maxed = false; }
    // A rental's preview: the vehicle shown for it in the stock list goes
    // ("ShopItem::RemovePreview <id>").
    void RemovePreview(RentalStock& stock);
};

class ShopManager {
public:
    static ShopManager* GetInstance();

    // The item of a catalogue id in the three clothes lists, or null.
    ShopItem* FindItem(int32_t id);
    ShopItem* FindRental(int32_t id);
    // The item of a catalogue id: weapons first, then ammunition, the clothes and the rentals.
    ShopItem* FindByCatalogueId(int32_t id);
    ShopItem* FindItemById(int32_t id) { return FindByCatalogueId(id); }
    // The clothes list (0 head, 1 torso, 2 legs) of the clothes item whose localised name is the
    // text; kNoCategory when no clothes item has that name, and for the empty text.
    static constexpr int32_t kNoCategory = 4;
    int32_t GetItemCategory(const std::string& name);
    // The weapon or ammunition item whose localised name is the text, or null.
    ShopItem* FindByName(const std::string& name);
    void SetOwned(ShopItem& item, bool owned);
    // The held rental vehicle's id of a kind 1..3, -1 when none.
    int32_t GetHeldRentalOfKind(int32_t kind) const;
    // Gives the item to the character (the player): 1, or 0 for an id in no list.
    int32_t GiveItem(int32_t id, LevelObject* character = nullptr);
    // Gives the item to the player and puts it on (achievement rewards); recorded.
    void EquipItem(int32_t id);
    // A level's unlock: the item is the player's (quiet 0 also shows it as new); recorded
    // "ShopManager::EquipItem <id> <quiet>".
    void EquipItem(int32_t id, bool quiet);
    // Takes a level's unlock back (recorded "ShopManager::RelockItem <id>").
    void RelockItem(int32_t id);
    // The item in the weapons or the ammunition, or null.
    ShopItem* FindItemInFirstCategories(int32_t id);
    // The whole catalogue's relock, reset and take-back (recorded "ShopManager::<call>").
    void RelockAllItems();
    void ResetAllItems();
    void TakeBackAllItems();
    // Whether the player holds the weapon item of a text id, and the shop taking it back
    // (recorded "ShopManager::UnequipItem <text id>").
    bool IsItemHeld(int32_t textId) const;
    void UnequipItem(int32_t textId);
    // The shop's tuning values 1..7 by index 0..6 (0 outside): the seventh is the weapon pickups'
    // ammunition bonus per outfit point, in percent.
    int32_t GetTuningValue(int32_t index) const { return index >= 0 && index < 7 ? tuning[index] : 0; }
    int32_t tuning[7] = {};

    std::vector<ShopItem> weapons;
    std::vector<ShopItem> ammunition;
    std::vector<ShopItem> clothes[3];
    std::vector<ShopItem> rentals;
    int32_t heldRentals[3] = {-1, -1, -1};

    void Reset();
};

class OutfitManager {
public:
    // The current player's own outfit once a player exists (Player.h), else the saved one.
    static OutfitManager* GetInstance();
    // The outfit kept while no player exists: a new player starts from it and the current one
    // leaves its own there when it goes.
    static OutfitManager* GetSaved();

    // The clothes item whose localised name equals the text, or null (always for the empty text).
    ShopItem* FindShopItemByName(const std::string& name);
    void Equip(ShopItem* item);
    // Takes off what the category slot (0 head, 1 torso, 2 legs) holds (recorded
    // "OutfitManager::ClearSlot <slot>"); other slots do nothing.
    void ClearSlot(int32_t slot);

    // The ids of the three worn items (-1 none).
    int32_t worn[3] = {-1, -1, -1};

    void Reset();
};

class Upgrades {
public:
    static constexpr int32_t kMaxLevel = 15;
    // The current player's own skills once a player exists (Player.h), else the saved ones.
    static Upgrades* GetInstance();
    // The skills kept while no player exists: a new player starts from them and the current one
    // leaves its own there when it goes.
    static Upgrades* GetSaved();

    void ResetAll();
    int32_t GetSkill(const std::string& name) const;
    // One level more of the skill; false at 15.
    bool BuyLevel(const std::string& name);
    // The skill's two apply operations after a level given (recorded "Upgrades::Apply <name>").
    void Apply(const std::string& name);
    // The unspent skill points, and spending one on a skill (recorded "Upgrades::AddPoint
    // <name>"; nothing without a point left or at the skill's top level).
    int32_t GetUnspentPoints() const { return points; }
    void AddPoint(const std::string& name);

    int32_t points = 0;
    // The points every level reached gives.
    int32_t pointsPerLevel = 1;
    // Points granted beyond the levels' own, added to the unspent count when the levels are
    // given again.
    int32_t pointCredit = 0;
    std::map<std::string, int32_t> levels;
};
