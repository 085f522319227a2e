/*
 * Runs the shops of the world and builds the stock lists their menus sell from. A loaded shop
 * takes a number within its metatype, and each update either makes it the player's current shop
 * or, for a garage, opens the repair menu as the player drives in. The stock file is read into
 * entries keyed by shop name; each stock list picks the entries of its name and resolves their ids
 * to pointers into ShopManager's catalogues. Purchases deliver the item, then take the cash, then
 * report the sale. The weapon list is refreshed against the player's inventory before it is shown.
 */
#include "Game/World/Shop.h"

#include "Game/Achievements/Achievements.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/Minimap.h"
#include "Game/Menus/GSCarRentalMenu.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/VehicleState.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "IO/DataStream/FileBufferStream.h"
#include "kzf/console/Console.h"
#include "kzot/TrackingManager.h"

#include "quarra/core/Timer.h"

#include <algorithm>
#include <cstdlib>
#include <map>

using quarra::vector3d;

// Links to Checkpoint's record as its parent. Being constinit, it is ready before dynamic
// initialisers such as g_register run.
constinit const RttiRecord Shop::kTypeRecord = {kRttiMagic, &Checkpoint::kTypeRecord, "Shop"};

namespace {

// Nothing reads this object; its constructor does the registering during static initialisation.
const ObjectTypeAutoReg g_register(Shop::kTypeId, "Shop", CreateObjectOf<Shop>, CreateObjectFromStream<Shop>);

// The shops loaded and not yet gone, and the next number of each metatype; the numbers start
// again once every shop has gone.
std::vector<Shop*>& liveShops() {
    // Built on the first call, so no other static's construction order matters.
    static std::vector<Shop*> shops;
    return shops;
}

std::map<int32_t, int32_t>& nextShopIds() {
    static std::map<int32_t, int32_t> ids;
    return ids;
}

// Harmless to call twice for one shop, which happens when Unload is followed by the destructor. A
// number given up is not handed out again while other shops live: with 0, 1 and 2 taken, dropping
// 1 and loading another of that metatype gives 3.
void ForgetShop(Shop* shop) {
    std::vector<Shop*>& shops = liveShops();
    const auto at = std::find(shops.begin(), shops.end(), shop);
    if (at == shops.end()) return;
    shops.erase(at);
    if (shops.empty()) nextShopIds().clear();
}

// Whether the player can pay the price (the current player's cash, the saved record's before one
// exists).
bool PlayerCanPay(int64_t price) {
    return Player::GetInstance()->canPay(price);
}

// Squared, so callers compare it with squared ranges and no root is taken. Coordinates are widened
// to double before subtracting, which keeps large world coordinates from losing precision.
double DistanceSq(const vector3d& a, const vector3d& b) {
    const double x = double(a.X) - b.X, y = double(a.Y) - b.Y, z = double(a.Z) - b.Z;
    return x * x + y * y + z * z;
}

} // namespace

// --- the shop ---------------------------------------------------------------------------------

Shop::Shop(bool deleteOnUnload) : Checkpoint(deleteOnUnload) {}

Shop::~Shop() {
    // Covers a shop destroyed without Unload; the global pointer must not be left dangling.
    if (PlayerCurrentShop() == this) PlayerCurrentShop() = nullptr;
    ForgetShop(this);
}

void Shop::Load(const TriggerData& record) {
    Checkpoint::Load(record);
    radius = record.radius;
    if (Minimap* minimap = GetHudMinimap()) minimap->AddObjectMarker(this, 0);
    scriptIndex = record.scriptIndex;
    // A shop loaded again while still listed keeps its number. A metatype seen for the first time
    // starts at 0, because the map creates its counter as zero, so numbers follow the order of
    // loading.
    if (std::find(liveShops().begin(), liveShops().end(), this) == liveShops().end()) {
        shopId = nextShopIds()[metaTypeIndex]++;
        liveShops().push_back(this);
    }
}

void Shop::Unload() {
    if (Minimap* minimap = GetHudMinimap()) minimap->RemoveObjectMarker(this);
    // The player's pointer would outlive the shop.
    if (PlayerCurrentShop() == this) PlayerCurrentShop() = nullptr;
    ForgetShop(this);
    Checkpoint::Unload();
}

// The base class's result is returned on every path; the shop's own work only has side effects. A
// garage watches the player's vehicle, other shops watch the player on foot or not.
float Shop::Update() {
    const float result = Checkpoint::Update();
    if (!(flags & kFlagNodeWanted)) return result;
    LevelObject* player = GetPlayerObject();
    if (!player) return result;
    // Widened before multiplying, so a large radius does not overflow 32 bits.
    const int64_t reachSq = int64_t(radius) * radius;
    if (metaTypeIndex == kGarage) {
        constexpr uint32_t kInVehicle = 0x100 | 0x800000;
        const LevelObject* car = PlayerVehicle();
        // Both state bits must be set, not just one of them, and there must be a vehicle.
        // Otherwise entered stays as it was.
        if ((PlayerStateFlags() & kInVehicle) != kInVehicle || !car) return result;
        const double d = DistanceSq(car->GetPosition(), GetPosition());
        // Converting a double beyond the 64-bit range to an integer is undefined, so huge
        // distances are pinned to INT64_MAX first.
        const int64_t distanceSq = d >= 9.2e18 ? INT64_MAX : int64_t(d);
        // Fires once per visit: entered holds Enter back until the car has been seen outside the
        // radius. With radius 5 the limit is 25: at distance 4 (16) the garage is entered, and at
        // exactly 5 (25) the car counts as outside and the flag is cleared.
        if (distanceSq < reachSq && !entered)
            Enter(true);
        else if (distanceSq >= reachSq && entered)
            entered = false;
        return result;
    }
    const Shop* current = PlayerCurrentShop();
    if (current == this) return result;
    const vector3d at = player->GetPosition();
    // Without a current shop this one must have the player within its radius; with one, it only
    // has to be nearer than that shop, whatever its radius. For radius 10 and distance 8, 100 > 64
    // makes it current. The strict comparison leaves a tie with the shop already chosen.
    const double reference = current ? DistanceSq(current->GetPosition(), at) : double(reachSq);
    if (reference > DistanceSq(GetPosition(), at)) SetCurrentShop(this);
    return result;
}

// Enter(false) only clears the flag. Nothing happens, and entered is left alone, while the shop's
// node is not wanted.
void Shop::Enter(bool on) {
    if (!(flags & kFlagNodeWanted)) return;
    entered = on;
    if (!on) return;
    if (scriptIndex != -1) {
        if (Script* script = ScriptManager::GetInstance()->GetScript(scriptIndex, ScriptManager::kStoryScripts)) {
            // The script gets its first update here, ahead of the visited marks and the garage
            // menu.
            script->Start();
            script->Update(0);
        }
    }
    // The visited masks have 32 bits.
    const bool marks = shopId >= 0 && shopId < 32;
    // A shop numbered 32 or higher still runs its script but leaves no mark, since shifting by its
    // number would leave the mask.
    if (metaTypeIndex == kVisitedBShop && marks) Achievements::GetInstance()->MarkShopVisitedB(shopId);
    if (metaTypeIndex == kVisitedAShop && marks) Achievements::GetInstance()->MarkShopVisitedA(shopId);
    if (metaTypeIndex == kGarage) EnterGarage();
}

// Ends in one of three ways: a text when nothing needs repair, a text when the cash falls short,
// or the repair menu. No cash is taken here; the cost is only handed to the menu.
void Shop::EnterGarage() {
    LevelObject* car = PlayerVehicle();
    if (!car) return;
    const int32_t health = vehicle::getHealth(car), maxHealth = vehicle::getMaxHealth(car);
    if (health == maxHealth) {
        StoryManager::GetInstance()->GetMission()->ShowTaskText(kNoRepairText);
        return;
    }
    // Guards the division below. The product is formed before dividing so that the fraction is not
    // lost: health 150 of 200 at a repair price of 1000 costs 50 * 1000 / 200 = 250, any remainder
    // being dropped.
    if (maxHealth < 1) return;
    // In 64 bits: a large repair price times the damage passes 32 bits.
    const int64_t cost = (int64_t(maxHealth) - health) * vehicle::getRepairPrice(car) / maxHealth;
    if (!PlayerCanPay(cost)) {
        StoryManager::GetInstance()->GetMission()->ShowTaskText(kNoCashText);
        return;
    }
    vehicle::ResetSounds(car);
    auto* menu = new GSCarRentalMenu();
    StateMachine::GetInstance()->PushState(menu);
    // The menu's field is 32 bits wide, so the 64-bit cost is clamped rather than cut.
    menu->repairPrice = int32_t(std::clamp<int64_t>(cost, INT32_MIN, INT32_MAX));
    menu->Init(0, "");
}

void Shop::Reveal() {
    // Beyond the reveal range the shop is only flagged active and moved to list 1; within it, the
    // full activation runs. Both ways end with a minimap marker.
    if (DistanceSq(GetPosition(), CameraManager::GetInstance()->GetPosition()) > kRevealRangeSq) {
        flags |= kFlagActive;
        MoveToList(1);
    } else {
        Checkpoint::Activate();
    }
    if (Minimap* minimap = GetHudMinimap()) minimap->AddObjectMarker(this, 0);
}

// --- the stock file ---------------------------------------------------------------------------

namespace {

// The count is checked against the bytes left before anything is reserved, so a damaged count
// cannot ask for a huge allocation. With 12 bytes left, the count word leaves 8, enough for two
// ids; a count of 3 fails. On failure the list is left empty.
bool ReadIds(DataStream& s, std::vector<int32_t>& out) {
    out.clear();
    const int64_t left = BytesLeft(s);
    if (left < 4) return false;
    const int32_t count = s.ReadInt();
    if (count < 0 || int64_t(count) * 4 > left - 4) return false;
    out.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) out.push_back(s.ReadInt());
    return true;
}

bool ReadByte(DataStream& s, bool& out) {
    if (BytesLeft(s) < 1) return false;
    out = s.ReadBool();
    return true;
}

// The layout ReadIds expects: a count word, then the ids. An empty list is the single word 0.
void WriteIds(DataStream& s, const std::vector<int32_t>& ids) {
    s.WriteInt(int32_t(ids.size()));
    for (int32_t v : ids) s.WriteInt(v);
}

} // namespace

// Reads in the exact order Write uses; note that the third outfit list precedes the name and the
// second follows it. Reading stops at the first part that does not fit, leaving the entry partly
// filled, so a caller must discard it when this returns false.
bool ShopStockEntry::Read(DataStream& s) {
    if (!ReadByte(s, addEquipped) || !ReadIds(s, rentalIds) || !ReadIds(s, outfitIds1) || !ReadIds(s, outfitIds3))
        return false;
    const int64_t left = BytesLeft(s);
    if (left < 4) return false;
    // Only peeked at, because ReadString reads the length word itself.
    const int32_t length = s.PeekInt();
    if (length < 0 || int64_t(length) > left - 4) return false;
    // ReadString keeps the old contents when the length is 0, so the string has to be emptied
    // first.
    shopName.clear();
    s.ReadString(shopName);
    return ReadByte(s, randomExtra) && ReadIds(s, outfitIds2) && ReadIds(s, weaponIds);
}

// Writes the entry's body only; the size word that ReadShopStock expects before each entry is not
// included. The name goes out as its length and raw characters, with no terminator.
void ShopStockEntry::Write(DataStream& s) const {
    s.WriteBool(addEquipped);
    WriteIds(s, rentalIds);
    WriteIds(s, outfitIds1);
    WriteIds(s, outfitIds3);
    s.WriteInt(int32_t(shopName.size()));
    for (char c : shopName) s.WriteByte(int8_t(c));
    s.WriteBool(randomExtra);
    WriteIds(s, outfitIds2);
    WriteIds(s, weaponIds);
}

// Returns what could be read: an unopened file or a bad count gives an empty list, and a damaged
// entry costs as little as possible. The file is read again on every call.
std::vector<ShopStockEntry> ReadShopStock(const char* file) {
    std::vector<ShopStockEntry> entries;
    FileBufferStream buffer(file, 0);
    if (!buffer.IsOpen()) return entries;
    DataStream s(&buffer, 0);
    if (BytesLeft(s) < 4) {
        kzf::Println("%s: no entry count; no stock", file);
        return entries;
    }
    const int32_t count = s.ReadInt();
    // Each entry takes at least its size word.
    if (count < 0 || int64_t(count) * 4 > BytesLeft(s)) {
        kzf::Println("%s: %d entries do not fit the %lld bytes left; no stock", file, int(count),
                     static_cast<long long>(BytesLeft(s)));
        return entries;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int64_t left = BytesLeft(s);
        const int32_t size = left >= 4 ? s.ReadInt() : -1;
        // Without a believable size the next entry cannot be found, so reading ends here and keeps
        // the entries so far. With 100 bytes left, a size of 97 is refused, since the size word
        // itself took 4. A missing size word arrives here as -1.
        if (size < 0 || size > left - 4) {
            kzf::Println("%s: entry %d of %d bytes reaches past the file's end; %zu entries kept", file, int(i),
                         int(size), entries.size());
            break;
        }
        // The entry gets a stream limited to its own bytes, so bad counts inside it cannot run
        // into the next entry.
        BufferStream bytes(0, size, buffer.GetCurrentPointer());
        DataStream entry(&bytes, 0);
        ShopStockEntry e;
        if (e.Read(entry))
            entries.push_back(std::move(e));
        else
            kzf::Println("%s: entry %d does not fit its %d bytes; passed over", file, int(i), int(size));
        // Moves on by the stated size, not by what Read consumed, so an entry that failed or has
        // spare bytes at its end does not shift the following ones.
        s.Skip(size);
    }
    return entries;
}

// --- stock lists ------------------------------------------------------------------------------

namespace {

LevelObject* CharacterOr(LevelObject* character) {
    return character ? character : GetPlayerObject();
}

// The player's values where they live: the current player's, the saved record's before one
// exists.
int32_t PlayerLevel() {
    return Player::GetInstance()->getLevel();
}

int32_t PlayerCash() {
    return Player::GetInstance()->getCash();
}

// Callers spend the cash first, so the amount reported is what remains after the purchase. The
// level is sent one higher than stored.
void TrackPurchase(int32_t subCode, const ShopItem& item) {
    if (kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance())
        tracker->TrackEvent<kzot::A>(9175, 0, 0, subCode, item.trackingValue, PlayerLevel() + 1, item.price,
                                     PlayerCash());
}

void TrackGenericPurchase(const ShopItem& item) {
    if (kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance())
        tracker->TrackEvent<kzot::A>(20975, 0, item.trackingValue, PlayerLevel() + 1);
}

// An id missing from the catalogue counts as not owned.
bool Owned(int32_t catalogueId, const LevelObject* character) {
    const ShopItem* item = ShopManager::GetInstance()->FindByCatalogueId(catalogueId);
    return item && item->OwnedBy(character);
}

bool Listed(const std::vector<ShopItem*>& list, const ShopItem* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The player's power a metatype id charges; null for other metatypes.
Player::PlayerPower* PowerOf(int32_t metaTypeId) {
    return Player::GetInstance()->getPower(PlayerStandIn::PowerKindOfMetaType(metaTypeId));
}

constexpr int32_t kCounterMax = 99;
constexpr int32_t kPlayerCounterFull = 10;
constexpr int32_t kPowerFull = 5;

} // namespace

// Any result of GiveItem other than 1 is passed on and nothing is charged. A null character stands
// for the player.
int32_t StockList::GiveAndCharge(int32_t catalogueId, LevelObject* character, int32_t subCode) {
    ShopManager* shop = ShopManager::GetInstance();
    const int32_t given = shop->GiveItem(catalogueId, CharacterOr(character));
    if (given != 1) return given;
    if (const ShopItem* item = shop->FindByCatalogueId(catalogueId)) {
        Player::GetInstance()->spendCash(item->price);
        TrackPurchase(subCode, *item);
    }
    return 1;
}

RentalStock::~RentalStock() {
    // Done while the stock's members are still alive, since the item is handed the stock itself.
    if (previewItem) previewItem->RemovePreview(*this);
    previewItem = nullptr;
    previewVehicle = nullptr;
}

int32_t RentalStock::Buy(int32_t catalogueId, LevelObject* character) {
    return GiveAndCharge(catalogueId, character, 9014);
}

// Appends to rentals in the order of the file's ids. The pointers lead into ShopManager's vector,
// so that vector must not be resized or reordered while a stock holds them.
void RentalStock::Load(const char* shopName) {
    const std::string name = shopName ? shopName : "";
    std::vector<ShopItem>& catalogue = ShopManager::GetInstance()->rentals;
    for (const ShopStockEntry& e : ReadShopStock())
        if (e.shopName == name)
            for (int32_t id : e.rentalIds)
                for (ShopItem& item : catalogue)
                    if (item.stockId == id) rentals.push_back(&item);
}

int32_t OutfitStock::Buy(int32_t catalogueId, LevelObject* character) {
    return GiveAndCharge(catalogueId, character, 9013);
}

void OutfitStock::Load(const char* shopName) {
    const std::string name = shopName ? shopName : "";
    ShopManager* shop = ShopManager::GetInstance();
    for (const ShopStockEntry& e : ReadShopStock()) {
        if (e.shopName != name) continue;
        // Lines the three id lists up with the three clothes catalogues by index.
        const std::vector<int32_t>* ids[3] = {&e.outfitIds1, &e.outfitIds2, &e.outfitIds3};
        // The catalogue is the outer loop, so clothes appear in catalogue order, not in the order
        // of the file's ids as rentals do.
        for (int k = 0; k < 3; ++k)
            for (ShopItem& item : shop->clothes[k])
                for (int32_t id : *ids[k])
                    if (id == item.stockId) clothes[k].push_back(&item);
    }
}

void OutfitStock::React(LevelObject* character, int32_t kind) {
    const int32_t now = int32_t(quarra::Timer::getTime());
    if (now == nextReaction) return;
    if (std::rand() % 3 != 0) return;
    character = CharacterOr(character);
    // Indexed by kind and not in ascending order, so 40 + kind would not do. A kind outside 0 to 2
    // plays the layer animation alone.
    static constexpr int32_t kBodyAnimations[3] = {40, 42, 41};
    if (kind >= 0 && kind < 3)
        character::setAnimation(character, kBodyAnimations[kind], 1.0f, kTryOnBlendMs, nullptr, 0);
    character::setLayerAnimation(character, kTryOnLayerAnimation, 1.0f, kTryOnBlendMs, nullptr);
    nextReaction = now + 5 + std::rand() % 5;
}

// The order of steps matters: the file's weapons come first, so the random extra can avoid them,
// and ammunition comes last, because it is derived from the finished weapon list.
void WeaponStock::Load(const char* shopName) {
    const std::string name = shopName ? shopName : "";
    ShopManager* shop = ShopManager::GetInstance();
    WeaponManager* manager = WeaponManager::GetInstance();
    WeaponInventory& inventory = Player::GetInstance()->getInventory();
    const LevelObject* player = GetPlayerObject();
    for (const ShopStockEntry& e : ReadShopStock()) {
        if (e.shopName != name) continue;
        randomExtra = e.randomExtra;
        addEquipped = e.addEquipped;
        for (int32_t id : e.weaponIds)
            for (ShopItem& item : shop->weapons)
                if (item.stockId == id) weapons.push_back(&item);
        if (randomExtra) {
            // Candidates are real weapons the player neither holds nor owns, whose required item,
            // if any, is owned, and which the shop does not already list.
            std::vector<ShopItem*> candidates;
            for (ShopItem& item : shop->weapons)
                if (manager->GetWeaponIndexForMetatype(item.metaTypeId) != -1 && !item.HeldBy(player) &&
                    !item.OwnedBy(player) && (item.requiredId == -1 || Owned(item.requiredId, player)) &&
                    !Listed(weapons, &item))
                    candidates.push_back(&item);
            // A shuffle of which only the first element is used. With three candidates the front
            // one is swapped out with chance 1/2, then 1/3, so each has about 1/3 of ending up in
            // front.
            for (size_t i = 1; i < candidates.size(); ++i)
                std::swap(candidates[i], candidates[size_t(std::rand()) % (i + 1)]);
            if (!candidates.empty()) weapons.push_back(candidates.front());
        }
        if (addEquipped)
            for (ShopItem& item : shop->weapons)
                if (WeaponManager::IsWeaponEquipped(manager->GetWeaponIndexForMetatype(item.metaTypeId), inventory))
                    weapons.push_back(&item);
        for (const ShopItem* weapon : weapons) {
            const Weapon* instance = manager->GetWeapon(manager->GetWeaponIndexForMetatype(weapon->metaTypeId), inventory);
            // Goods that are not weapons, such as armour, have no instance and bring no
            // ammunition.
            if (!instance) continue;
            for (ShopItem& ammo : shop->ammunition)
                if (instance->ammoType == ammo.ammoType) ammunition.push_back(&ammo);
        }
    }
}

// Sells only what this shop stocks, whereas BuyByName takes any item the catalogue knows by that
// name. Both return 0 when nothing was sold.
int32_t WeaponStock::Buy(int32_t catalogueId, LevelObject* character) {
    for (ShopItem* list : weapons)
        if (list->id == catalogueId) return Purchase(list, character);
    for (ShopItem* list : ammunition)
        if (list->id == catalogueId) return Purchase(list, character);
    return 0;
}

int32_t WeaponStock::BuyByName(const std::string& name, LevelObject* character) {
    ShopItem* item = ShopManager::GetInstance()->FindByName(name);
    return item ? Purchase(item, character) : 0;
}

// Tries the item as a weapon, then as ammunition, then by metatype, and returns 1 only after
// delivering and charging. An owned item or too little cash is turned away before anything
// changes.
int32_t WeaponStock::Purchase(ShopItem* item, LevelObject* character) {
    character = CharacterOr(character);
    if (!item || item->OwnedBy(character)) return 0;
    if (!PlayerCanPay(item->price)) return 0;
    PlayerStandIn* player = Player::GetInstance();
    WeaponManager* manager = WeaponManager::GetInstance();
    WeaponInventory& inventory = player->getInventory();
    // Each kind delivers first; the price is charged only for what was delivered.
    auto charge = [&](int32_t subCode) {
        player->spendCash(item->price);
        TrackPurchase(subCode, *item);
    };

    const int32_t weaponIndex = manager->GetWeaponIndexForMetatype(item->metaTypeId);
    if (weaponIndex != -1) {
        manager->GiveWeapon(inventory, weaponIndex, true);
        if (item->Give(character, 1) != 1) return 0;
        const int32_t id = item->metaTypeId;
        charge(id == 174 || id == 398 || id == 519 ? 55161 : 9010);
        return 1;
    }
    if (item->ammoType != -1) {
        manager->AddAmmo(item->ammoType, item->amount, inventory);
        const int32_t index = manager->GetWeaponIndexForAmmoType(item->ammoType);
        // The weapon using this ammunition is added to the player only if it is unlocked; for a
        // locked one the ammunition is just stored.
        if (Weapon* weapon = manager->GetWeapon(index, inventory); weapon && !weapon->IsLocked()) {
            const int32_t type = weapon->metaTypeIndex;
            player->addWeapon(index, type == 248 || type == 268 || type == 326 ? 0 : 1);
        }
        charge(9011);
        return 1;
    }
    switch (item->metaTypeId) {
    case 17:
    case 18:
    case 19: {
        // Must be read before the setters below overwrite it. With 30 armour left of a maximum of
        // 100, buying armour with a maximum of 50 sends no generic event; with 0 left it does. The
        // new values replace the old ones and are not added.
        const bool hadBetter = player->getArmor() > 0 && player->getArmorMax() >= item->armourMax;
        player->setArmor(item->amount);
        player->setArmorMax(item->armourMax);
        charge(9010);
        if (!hadBetter) TrackGenericPurchase(*item);
        return 1;
    }
    case 53:
    case 181:
    case 273:
    case 522: {
        Player::PlayerPower* power = PowerOf(item->metaTypeId);
        if (power) power->AddCharge();
        if (item->metaTypeId == 273) CHudManager::GetInstance()->FlashHealthBar(false);
        charge(item->metaTypeId == 273 ? 9010 : 55161);
        // Tested after the charge was added, so it holds when the player goes from none to one.
        if (power && power->charges == 1) TrackGenericPurchase(*item);
        return 1;
    }
    case 324: {
        int32_t& counter = StoryManager::GetInstance()->purchaseCounter;
        // A full counter refuses the sale without charging. Otherwise the sum is capped: 95 plus
        // 10 becomes 99, at the full price. Adding in 64 bits keeps a large amount from
        // overflowing.
        if (counter >= kCounterMax) return 0;
        counter = int32_t(std::min<int64_t>(int64_t(counter) + item->amount, kCounterMax));
        charge(9012);
        return 1;
    }
    case 336:
        player->addNitroCharge();
        charge(9010);
        if (player->getNitroCharges() == 1) TrackGenericPurchase(*item);
        return 1;
    default:
        return 0;
    }
}

// Rebuilds the shown list from the weapon list, replacing owned weapons with their ammunition and
// hiding items whose required item is not owned. It also updates the held and maxed marks on the
// shared catalogue items, so it is not a pure read.
void WeaponStock::RefreshShown(LevelObject* character) {
    character = CharacterOr(character);
    shown.clear();
    PlayerStandIn* player = Player::GetInstance();
    WeaponManager* manager = WeaponManager::GetInstance();
    WeaponInventory& inventory = player->getInventory();
    for (ShopItem* item : weapons) {
        Weapon* weapon = manager->GetWeapon(manager->GetWeaponIndexForMetatype(item->metaTypeId), inventory);
        // Brings the item's held mark in line with the inventory, before the ownership test below
        // reads it.
        if (weapon && !weapon->IsLocked()) {
            item->ClearHeld(character);
            item->Give(character, 1);
        }
        ShopItem* entry = item;
        const bool owned = item->OwnedBy(character);
        bool append = true;
        if (owned) {
            if (weapon) {
                // An owned weapon that uses no ammunition has nothing left to sell and is dropped.
                // If its ammunition is not in stock, the weapon itself stays listed.
                if (weapon->ammoType == -1) continue;
                const auto ammo = std::find_if(ammunition.begin(), ammunition.end(),
                                               [&](const ShopItem* a) { return a->ammoType == weapon->ammoType; });
                if (ammo != ammunition.end()) {
                    entry = *ammo;
                    // Two owned weapons sharing an ammunition type give one entry. The second one
                    // still goes through the maxed check below, only without being appended.
                    append = std::none_of(shown.begin(), shown.end(), [&](const ShopItem* s) {
                        return s->metaTypeId == -1 && s->ammoType == weapon->ammoType;
                    });
                }
            }
        } else if (item->requiredId != -1 && !Owned(item->requiredId, character)) {
            continue;
        }
        // Cleared first, because the mark stays on the catalogue item between refreshes.
        entry->ClearMaxed(character);
        const int32_t meta = entry->metaTypeId;
        const Player::PlayerPower* power = PowerOf(meta);
        const int32_t armor = player->getArmor();
        // Armour is judged two ways: owned armour is maxed only when the player's armour equals
        // its amount, other armour as soon as the player has at least that much. For an amount of
        // 50, a player at 60 sees unowned armour as maxed.
        const bool maxed = (weapon && weapon->ammoType >= 0 && weapon->IsAmmoFull(&inventory)) ||
                           (meta >= 17 && meta <= 19 && (owned ? armor == entry->amount : armor >= entry->amount)) ||
                           (power && power->charges >= kPowerFull) ||
                           (meta == 336 && player->getNitroCharges() >= kPlayerCounterFull);
        if (maxed) entry->SetMaxed(character);
        if (append) shown.push_back(entry);
    }
}

void WeaponStock::GetShownItems(std::vector<ShopItem*>& out) {
    // Null means the current player. The caller gets a copy of the list, but the items it points
    // to still belong to ShopManager.
    RefreshShown(nullptr);
    out = shown;
}
