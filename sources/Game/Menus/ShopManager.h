#pragma once
// STAND-IN: the shop catalogue, outfits and skill upgrades as the progress file and the
// achievement rewards (EquipItem) meet them:
// the three clothes lists and the rental vehicles with their owned flags, the held rental of
// each vehicle kind, the three worn clothes, and the skill levels with the upgrade points. The
// shops themselves (stock, prices, menus) replace this file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ShopItem {
    int32_t id = 0;
    // The text id of the item's localised name.
    int32_t nameId = -1;
    bool owned = false;
};

class ShopManager {
public:
    static ShopManager* GetInstance();

    // The item of a catalogue id in the three clothes lists, or null.
    ShopItem* FindItem(int32_t id);
    ShopItem* FindRental(int32_t id);
    void SetOwned(ShopItem& item, bool owned);
    // The held rental vehicle's id of a kind 1..3, -1 when none.
    int32_t GetHeldRentalOfKind(int32_t kind) const;
    // Gives the item to the player: 1, or 0 for an id in no list.
    int32_t GiveItem(int32_t id);
    // Gives the item to the player and puts it on (achievement rewards); recorded.
    void EquipItem(int32_t id);

    std::vector<ShopItem> clothes[3];
    std::vector<ShopItem> rentals;
    int32_t heldRentals[3] = {-1, -1, -1};

    void Reset();
};

class OutfitManager {
public:
    static OutfitManager* GetInstance();

    // The clothes item whose localised name equals the text, or null.
    ShopItem* FindShopItemByName(const std::string& name);
    void Equip(ShopItem* item);

    // The ids of the three worn items (-1 none).
    int32_t worn[3] = {-1, -1, -1};

    void Reset();
};

class Upgrades {
public:
    static constexpr int32_t kMaxLevel = 15;
    static Upgrades* GetInstance();

    void ResetAll();
    int32_t GetSkill(const std::string& name) const;
    // One level more of the skill; false at 15.
    bool BuyLevel(const std::string& name);

    int32_t points = 0;
    std::map<std::string, int32_t> levels;
};
