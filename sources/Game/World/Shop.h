#pragma once
// Shop entrances and what the shops sell. A shop is a checkpoint that becomes the player's
// current shop when the player is nearer to it than to the current one, and that opens when
// entered: its story script starts, the visit is marked in the achievements, and a garage
// prices the repair of the player's vehicle and opens the car-rental menu with that price.
// The stock lists read "./ShopStock.gmap" for a shop name and sell from the shop manager's
// catalogue: vehicles to rent, clothes, and weapons with their ammunition, armour and the
// player's powers. Game thread only.
#include "Game/World/Checkpoint.h"

#include <cstdint>
#include <string>
#include <vector>

struct ShopItem;

class Shop : public Checkpoint {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 21;
    using Record = TriggerData;
    // Metatype indices of the shops whose entering does more than the script.
    static constexpr int32_t kVisitedBShop = 148;
    static constexpr int32_t kGarage = 150;
    static constexpr int32_t kVisitedAShop = 151;
    // Texts the garage shows: the vehicle needs no repair, and the cash does not cover it.
    static constexpr int32_t kNoRepairText = 12328;
    static constexpr int32_t kNoCashText = 12327;
    // Squared camera distance (20000 units) beyond which Reveal leaves the node unmade.
    static constexpr double kRevealRangeSq = 400000000.0;

    explicit Shop(bool deleteOnUnload);
    // Forgotten as Unload forgets it, for a shop deleted without unloading.
    ~Shop() override;

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // The checkpoint's update; then, while the shop is shown, the garage enters and leaves with
    // the player's vehicle, and other shops take over as the player's current shop when the
    // player is nearer to them.
    float Update() override;
    // The minimap marker goes and the player's current shop is cleared when it is this one;
    // then the checkpoint's Unload (which may delete the object).
    void Unload() override;

    // The checkpoint's load, the radius, a minimap marker, the script and the shop's number.
    void Load(const TriggerData& record);
    // Only while shown: entered = on; on entering, the script, the visit and the garage.
    void Enter(bool on);
    bool IsEntered() const { return entered; }
    // Far from the camera: active without a node, in list 1; else activated. Then a minimap
    // marker.
    void Reveal();

    // The shop's number among the shops of its metatype, in load order, counted from 0 again
    // once every shop has gone; the bit of the visited-shop masks.
    int32_t shopId = -1;
    int32_t scriptIndex = -1;
    bool entered = false;

private:
    void EnterGarage();
};

// One entry of "./ShopStock.gmap".
struct ShopStockEntry {
    bool addEquipped = false;
    std::vector<int32_t> rentalIds;
    std::vector<int32_t> outfitIds1;
    std::vector<int32_t> outfitIds3;
    std::string shopName;
    bool randomExtra = false;
    std::vector<int32_t> outfitIds2;
    std::vector<int32_t> weaponIds;

    // The fields in file order, within the stream; false when a count or the name does not fit
    // in the bytes left or the stream ends inside the entry.
    bool Read(DataStream& stream);
    void Write(DataStream& stream) const;
};

// The whole entries of the file, in file order: an int32 count, then per entry its int32 size
// and the entry within that size. A count, size or entry that does not fit is logged with the
// file's name; the entries before it are kept, and a damaged entry whose size is sound is passed
// over. A missing file gives none.
std::vector<ShopStockEntry> ReadShopStock(const char* file = "./ShopStock.gmap");

// What a shop menu sells: the catalogue items of a shop's entries. The character of an
// operation is the player when null. The two numbers are the menus'.
class StockList {
public:
    StockList(int32_t first, int32_t second) : menuValueA(first), menuValueB(second) {}
    virtual ~StockList() = default;
    StockList(const StockList&) = delete;
    StockList& operator=(const StockList&) = delete;

    // 1 when the item of that catalogue id was bought.
    virtual int32_t Buy(int32_t catalogueId, LevelObject* character) = 0;
    virtual int32_t BuyByName(const std::string& name, LevelObject* character) = 0;
    virtual void Load(const char* shopName) = 0;

    int32_t menuValueA;
    int32_t menuValueB;

protected:
    // Gives the item, then charges its price and reports the purchase with the sub-code.
    int32_t GiveAndCharge(int32_t catalogueId, LevelObject* character, int32_t subCode);
};

class RentalStock : public StockList {
public:
    RentalStock() : StockList(0, 5) {}
    // The preview vehicle of previewItem goes.
    ~RentalStock() override;
    int32_t Buy(int32_t catalogueId, LevelObject* character) override;
    int32_t BuyByName(const std::string&, LevelObject*) override { return 0; }
    void Load(const char* shopName) override;

    std::vector<ShopItem*> rentals;
    LevelObject* previewVehicle = nullptr;
    ShopItem* previewItem = nullptr;
};

class OutfitStock : public StockList {
public:
    static constexpr int32_t kTryOnLayerAnimation = 79;
    static constexpr int32_t kTryOnBlendMs = 125;

    OutfitStock() : StockList(1, 3) {}
    int32_t Buy(int32_t catalogueId, LevelObject* character) override;
    int32_t BuyByName(const std::string&, LevelObject*) override { return 0; }
    void Load(const char* shopName) override;
    // One time in three, the character tries on clothes of that kind (0 to 2); never at the
    // clock's value noted after the last reaction.
    void React(LevelObject* character, int32_t kind);

    std::vector<ShopItem*> clothes[3];
    int32_t nextReaction = 0;
};

class WeaponStock : public StockList {
public:
    WeaponStock() : StockList(2, 1) {}
    // The weapon list's item, else the ammunition list's, of that catalogue id, bought.
    int32_t Buy(int32_t catalogueId, LevelObject* character) override;
    // The catalogue's weapon or ammunition item of that localised name, bought.
    int32_t BuyByName(const std::string& name, LevelObject* character) override;
    void Load(const char* shopName) override;
    // The items the menu shows, from the weapon list: owned weapons as their ammunition, items
    // whose required item is not owned left out, and each marked maxed when nothing more of it
    // can be had.
    void RefreshShown(LevelObject* character);
    // RefreshShown for the player, then the shown items.
    void GetShownItems(std::vector<ShopItem*>& out);
    // Delivers the item and charges it: 0, charging nothing, when nothing was delivered.
    int32_t Purchase(ShopItem* item, LevelObject* character);

    std::vector<ShopItem*> weapons;
    std::vector<ShopItem*> ammunition;
    std::vector<ShopItem*> shown;
    bool randomExtra = false;
    bool addEquipped = false;
};
