// STAND-IN for the shop catalogue, outfits and upgrades: see the header.
#include "Game/Menus/ShopManager.h"

#include "Core/StandInCalls.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Varkon/Player.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Shop.h"

ShopManager* ShopManager::GetInstance() {
    static ShopManager instance;
    return &instance;
}

// Assigning a fresh manager keeps the address GetInstance returns, but empties the lists, so item
// pointers handed out earlier by the Find methods must not be used afterwards.
void ShopManager::Reset() {
    *this = ShopManager();
}

ShopItem* ShopManager::FindItem(int32_t id) {
    for (auto& list : clothes)
        for (ShopItem& item : list)
            if (item.id == id) return &item;
    return nullptr;
}

ShopItem* ShopManager::FindRental(int32_t id) {
    for (ShopItem& item : rentals)
        if (item.id == id) return &item;
    return nullptr;
}

void ShopManager::SetOwned(ShopItem& item, bool owned) {
    RecordStandInCall("ShopManager::SetOwned " + std::to_string(item.id) + " " + std::to_string(owned));
    item.owned = owned;
}

int32_t ShopManager::GetHeldRentalOfKind(int32_t kind) const {
    // Kinds count from 1 and the array from 0: kind 2 reads heldRentals[1]. A kind of 0 or 4 gives
    // -1, the same answer as a kind with no rental held.
    return kind >= 1 && kind <= 3 ? heldRentals[kind - 1] : -1;
}

ShopItem* ShopManager::FindByCatalogueId(int32_t id) {
    // The list order decides when an id stands in more than one list: a weapon wins over a clothes
    // item with the same id. The pointer returned points into the vector itself, so it holds only
    // until that list grows or is cleared.
    for (std::vector<ShopItem>* list : {&weapons, &ammunition, &clothes[0], &clothes[1], &clothes[2], &rentals})
        for (ShopItem& item : *list)
            if (item.id == id) return &item;
    return nullptr;
}

ShopItem* ShopManager::FindByName(const std::string& name) {
    TextManager* text = TextManager::GetInstance();
    if (!text) return nullptr;
    // A null text is skipped before the comparison, because comparing a std::string with a null
    // pointer is undefined.
    for (std::vector<ShopItem>* list : {&weapons, &ammunition})
        for (ShopItem& item : *list)
            if (const char* itemName = text->GetString(item.nameId); itemName && name == itemName) return &item;
    return nullptr;
}

int32_t ShopManager::GiveItem(int32_t id, LevelObject*) {
    // Recorded before the lookup, so an id found nowhere leaves a record too, although the result
    // is 0.
    RecordStandInCall("ShopManager::GiveItem " + std::to_string(id));
    // Clothes come first here, then rentals, so an id shared by a clothes item and a weapon gives
    // the clothes item. FindByCatalogueId would pick the weapon.
    if (ShopItem* item = FindItem(id)) {
        item->owned = true;
        return 1;
    }
    if (ShopItem* rental = FindRental(id)) {
        rental->owned = true;
        return 1;
    }
    // With clothes and rentals already ruled out, a match here can only be a weapon or ammunition
    // item.
    if (ShopItem* other = FindByCatalogueId(id)) {
        other->owned = true;
        return 1;
    }
    return 0;
}

int32_t ShopItem::Give(LevelObject*, int32_t) {
    RecordStandInCall("ShopItem::Give " + std::to_string(id));
    owned = true;
    return 1;
}

void ShopItem::TakeBack(LevelObject*) {
    RecordStandInCall("ShopItem::TakeBack " + std::to_string(id));
    // An item given back can't stay held, so both flags go together; maxed keeps its value.
    owned = false;
    held = false;
}

int32_t ShopManager::GetItemCategory(const std::string& name) {
    TextManager* text = TextManager::GetInstance();
    // The empty text is what an id without text reads as: it names no item.
    if (!text || name.empty()) return kNoCategory;
    // The result is the index of the list the item was found in, not the item's kind field. If a
    // name occurs in two lists, the lower index wins. kNoCategory is 4, past the end of clothes,
    // so test for it before indexing with the result.
    for (int32_t k = 0; k < 3; ++k)
        for (const ShopItem& item : clothes[k])
            if (const char* itemName = text->GetString(item.nameId); itemName && name == itemName) return k;
    return kNoCategory;
}

void ShopItem::RemovePreview(RentalStock& stock) {
    RecordStandInCall("ShopItem::RemovePreview " + std::to_string(id));
    if (stock.previewVehicle) GameObjectManager::GetInstance()->DestroyObject(stock.previewVehicle, false);
    // Clearing the pointer makes a second call harmless: it records again but doesn't destroy the
    // same vehicle twice.
    stock.previewVehicle = nullptr;
}

void ShopManager::EquipItem(int32_t id) {
    RecordStandInCall("ShopManager::EquipItem " + std::to_string(id));
}

void ShopManager::EquipItem(int32_t id, bool quiet) {
    // The flag prints as 0 or 1: EquipItem(12, true) records "ShopManager::EquipItem 12 1". It
    // does not affect the ownership set below.
    RecordStandInCall("ShopManager::EquipItem " + std::to_string(id) + " " + std::to_string(quiet));
    if (ShopItem* item = FindByCatalogueId(id)) item->owned = true;
}

void ShopManager::RelockItem(int32_t id) {
    RecordStandInCall("ShopManager::RelockItem " + std::to_string(id));
    if (ShopItem* item = FindByCatalogueId(id)) item->owned = false;
}

ShopItem* ShopManager::FindItemInFirstCategories(int32_t id) {
    for (std::vector<ShopItem>* list : {&weapons, &ammunition})
        for (ShopItem& item : *list)
            if (item.id == id) return &item;
    return nullptr;
}

void ShopManager::RelockAllItems() {
    RecordStandInCall("ShopManager::RelockAllItems");
}

void ShopManager::ResetAllItems() {
    RecordStandInCall("ShopManager::ResetAllItems");
}

void ShopManager::TakeBackAllItems() {
    RecordStandInCall("ShopManager::TakeBackAllItems");
}

bool ShopManager::IsItemHeld(int32_t textId) const {
    for (const ShopItem& item : weapons)
        if (item.nameId == textId && item.held) return true;
    return false;
}

void ShopManager::UnequipItem(int32_t textId) {
    RecordStandInCall("ShopManager::UnequipItem " + std::to_string(textId));
    // No early exit: every weapon sharing the text id is let go, which keeps IsItemHeld false
    // afterwards. Ownership is untouched.
    for (ShopItem& item : weapons)
        if (item.nameId == textId) item.held = false;
}

OutfitManager* OutfitManager::GetSaved() {
    static OutfitManager instance;
    return &instance;
}

OutfitManager* OutfitManager::GetInstance() {
    // The answer changes when the current player appears or goes, so fetch it again for each use
    // instead of keeping the pointer.
    if (const Player* current = Player::GetCurrent(); current && current->m_outfit) return current->m_outfit;
    return GetSaved();
}

void OutfitManager::Reset() {
    *this = OutfitManager();
}

ShopItem* OutfitManager::FindShopItemByName(const std::string& name) {
    TextManager* text = TextManager::GetInstance();
    // The empty text is what an id without text reads as: it names no item.
    if (name.empty()) return nullptr;
    for (auto& list : ShopManager::GetInstance()->clothes)
        for (ShopItem& item : list)
            if (text && text->GetString(item.nameId) == name) return &item;
    return nullptr;
}

void OutfitManager::Equip(ShopItem* item) {
    if (!item) return;
    RecordStandInCall("OutfitManager::Equip " + std::to_string(item->id));
    // The first slot that is empty or already has this id takes the item: {5, -1, -1} with item 9
    // becomes {5, 9, -1}. With three other ids worn nothing changes, though the call has been
    // recorded.
    for (int32_t& slot : worn) {
        if (slot == -1 || slot == item->id) {
            slot = item->id;
            return;
        }
    }
}

void OutfitManager::ClearSlot(int32_t slot) {
    if (slot < 0 || slot >= 3) return;
    RecordStandInCall("OutfitManager::ClearSlot " + std::to_string(slot));
    worn[slot] = -1;
}

Upgrades* Upgrades::GetSaved() {
    static Upgrades instance;
    return &instance;
}

Upgrades* Upgrades::GetInstance() {
    if (const Player* current = Player::GetCurrent(); current && current->m_upgrades) return current->m_upgrades;
    return GetSaved();
}

void Upgrades::ResetAll() {
    RecordStandInCall("Upgrades::ResetAll");
    // Only the levels and the unspent points go; pointsPerLevel and pointCredit survive the reset.
    levels.clear();
    points = 0;
}

int32_t Upgrades::GetSkill(const std::string& name) const {
    // A lookup with find adds no entry for an unknown skill, which simply reads as level 0.
    auto at = levels.find(name);
    return at == levels.end() ? 0 : at->second;
}

void Upgrades::AddPoint(const std::string& name) {
    if (points <= 0) return;
    // A reference into the map, so the increment below is stored; a skill not seen before is
    // entered at level 0. With 2 points and level 14, one call gives level 15 and 1 point, and the
    // next returns at the limit with that point unspent.
    int32_t& level = levels[name];
    if (level >= kMaxLevel) return;
    RecordStandInCall("Upgrades::AddPoint " + name);
    ++level;
    --points;
}

void Upgrades::Apply(const std::string& name) {
    RecordStandInCall("Upgrades::Apply " + name);
}

bool Upgrades::BuyLevel(const std::string& name) {
    // Unlike AddPoint, this neither needs nor spends a point. From level 0, fifteen calls succeed
    // and the sixteenth returns false.
    int32_t& level = levels[name];
    if (level >= kMaxLevel) return false;
    RecordStandInCall("Upgrades::BuyLevel " + name);
    ++level;
    return true;
}
