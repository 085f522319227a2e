#pragma once
// A checkpoint that comes in pairs matched by name ("<place>Enter" and "<place>Exit"): when the
// player walks into an armed teleport, the player's teleport target becomes its partner and the
// teleport's story script runs and moves the player. Both ends are disarmed so that arriving
// does not send the player back; each re-arms once the player is seen outside its radius.
#include "Game/World/Checkpoint.h"

#include <cstdint>
#include <vector>

class Teleport : public Checkpoint {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 22;
    using Record = TriggerData;
    // Squared camera distance (5000 units) within which a teleport is shown.
    static constexpr double kShowRangeSq = 5000.0 * 5000.0;
    // Game-time milliseconds the teleporting flag lasts at least.
    static constexpr uint32_t kCooldownMs = 1500;

    // Appends itself to the list of all teleports.
    explicit Teleport(bool deleteOnUnload);
    // Out of the list; no teleport keeps pointing at it.
    ~Teleport() override;

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    float Update() override;
    // The minimap marker goes, the list of all teleports is emptied and every partner link to
    // this teleport is cleared; then the checkpoint's Unload (which may delete the object).
    void Unload() override;

    // The checkpoint's load; the node starts detached (teleports start hidden).
    void Load(const TriggerData& record);

    // Pairs the listed teleports by name: each "Enter" teleport with the "Exit" teleports of
    // the same part before those words, later matches replacing earlier ones.
    static void PairAll();
    // Every teleport built since the last unload of one, in construction order.
    static const std::vector<Teleport*>& GetAll();
    // Set while a teleport is under way, for at least kCooldownMs.
    static bool IsTeleporting();
    // Tests: flag cleared.
    static void ResetTeleporting();

    int32_t scriptIndex = 0;
    uint8_t unknownByte = 0;
    bool armed = true;
    Teleport* partner = nullptr;

private:
    void Detach();
};
