#pragma once
// The sound pack: the XML document that describes every sound the game plays (its file and
// format, how it loads, its bank and group, priority, loop, distances, gain and pitch ranges)
// and the sound events that let one label stand for several sounds. It is read once, through
// the engine's file system, into flat tables indexed by uid; a record is described only when
// its uid equals its index, and every query treats any other record as absent.
//
// Used by the game's sound manager on the game thread; nothing here takes a lock, and event
// selection changes the event records.
#include "sonra/SonraObject.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TiXmlElement;

namespace sonra {

// Format codes of the description; each is also the decoder's index in the makers' registry.
enum SoundFormat : int8_t {
    kSoundFormatNone = -1,
    kSoundFormatWav = 1,
    kSoundFormatOgg = 2,
    kSoundFormatMpc = 3,
    kSoundFormatMusic = 4,
    kSoundFormatBcwav = 5,   // described, but no decoder is registered for it
};

enum EventType : int16_t { kEventNone = -1, kEventRandom = 0, kEventPlaylist = 1, kEventPlaylistRandom = 2 };

// Text of ";"-separated parts: one owned copy cut in place, the parts pointing into it.
struct CustomParams {
    std::string text;
    std::vector<const char*> parts;
    int32_t count = 0;
};

struct SoundDesc {
    int32_t uid = 0;
    int32_t priority = 0;
    std::string label;
    std::string fileName;
    bool hasFileName = false;
    int32_t loadingFlags = 0;   // 0 stream, 1 load into memory, 2 load and decode
    int8_t format = kSoundFormatNone;
    int8_t bank = 0;
    int8_t group = 0;
    bool loop = false;
    float refDistance = 1.0f;
    float maxDistance = 3.40282347e38f;
    float rolloff = 1.0f;
    float baseGain = 1.0f;
    float minGainMod = 1.0f;
    float maxGainMod = 1.0f;
    bool gainVaries = false;
    float basePitch = 1.0f;
    float minPitchMod = 1.0f;
    float maxPitchMod = 1.0f;
    bool pitchVaries = false;
    CustomParams custom;
};

struct GroupDesc {
    int32_t uid = 0;
    std::string bus;
    std::string name;
    int32_t positionMode = 0;   // 0 plain, 1 absolute 3D, 2 relative to the listener
};

struct BankDesc {
    int32_t uid = 0;
    int32_t behaviour = 3;   // 0 steal oldest, 1 lowest priority, 2 low priority or oldest, 3 none named
    int32_t maxPlaybacks = 2147483647;
    int32_t threshold = -2147483647;
    std::string name;
};

struct EventDesc {
    int32_t uid = 0;
    std::string label;
    std::vector<int32_t> recent;   // oldest first
    std::vector<int32_t> pool;
    int16_t type = kEventNone;
    int16_t history = 0;
    int16_t probability = 100;
    int16_t cursor = -1;
    CustomParams custom;
};

// What GetSoundParams answers; the texts are borrowed from the pack and stay valid until its
// next Load or its end.
struct SoundParams {
    int32_t uid = -1;
    const char* label = "";
    int32_t priority = 0;
    int32_t group = 0;
    bool loop = false;
    int32_t positionMode = 0;
    const char* bus = "";
    float refDistance = 1.0f, maxDistance = 3.40282347e38f, rolloff = 1.0f;
    float baseGain = 1.0f, minGainMod = 1.0f, maxGainMod = 1.0f;
    bool gainVaries = false;
    float basePitch = 1.0f, minPitchMod = 1.0f, maxPitchMod = 1.0f;
    bool pitchVaries = false;
    int32_t customCount = 0;
    const char* const* custom = nullptr;
};

class SoundPack : public SonraObject {
public:
    SoundPack() = default;
    SoundPack(const SoundPack&) = delete;
    SoundPack& operator=(const SoundPack&) = delete;

    // Empties every table, then reads the named file through the engine's file system. False
    // (tables empty, a log line) when the file cannot be opened or read whole, or its text is
    // not a well-formed sound pack.
    bool Load(const char* fileName);
    // The same over a text already in memory.
    bool LoadText(const char* text, size_t length);

    int32_t FindBank(const char* name) const;
    bool GetBank(int32_t uid, int32_t* threshold, int32_t* maxPlaybacks, int32_t* behaviour) const;
    int32_t FindGroup(const char* name) const;
    bool GetGroupMask(const char* label, uint32_t* mask) const;
    bool GetSoundDataByLabel(const char* label, int32_t* uid, const char** fileName, int32_t* format, int32_t* group,
                             int32_t* bank, int32_t* loadingFlags) const;
    bool GetSoundData(int32_t uid, const char** fileName, int32_t* format, int32_t* group, int32_t* bank,
                      int32_t* loadingFlags) const;
    bool GetSoundPlay(const char* label, int32_t* uid, int32_t* priority, int32_t* group, bool* loop,
                      int32_t* positionMode, const char** bus) const;
    bool GetSoundParamsByLabel(const char* label, SoundParams* out) const;
    bool GetSoundParams(int32_t uid, SoundParams* out) const;
    // The first event (in uid order) whose label matches without regard to case, then
    // SelectEventSoundAt; false when none matches.
    bool SelectEventSound(const char* label, int32_t* soundUid);
    // Picks the event's sound: -1 (a success) when the probability roll says nothing plays this
    // time; false for an index outside the table, an undescribed event or an empty pool.
    bool SelectEventSoundAt(int32_t index, int32_t* soundUid);

    int32_t GetSoundCount() const { return int32_t(sounds_.size()); }
    int32_t GetGroupCount() const { return int32_t(groups_.size()); }
    int32_t GetBankCount() const { return int32_t(banks_.size()); }
    int32_t GetEventCount() const { return int32_t(events_.size()); }
    // The records as read; null for an index outside the table or an undescribed record.
    const SoundDesc* GetSoundDesc(int32_t uid) const;
    const GroupDesc* GetGroupDesc(int32_t uid) const;
    const BankDesc* GetBankDesc(int32_t uid) const;
    const EventDesc* GetEventDesc(int32_t uid) const;

    // The file name a sound without one gets from its label and format ("" for no format).
    static const char* FormatExtension(int32_t format);

private:
    // Compares without regard to case; lookups by a C string make no key string (a play of a
    // label allocates nothing here).
    struct CaseLess {
        using is_transparent = void;
        bool operator()(const std::string& a, const std::string& b) const;
        bool operator()(const std::string& a, const char* b) const;
        bool operator()(const char* a, const std::string& b) const;
    };
    void Clear();
    bool ReadSounds(const TiXmlElement* root, size_t limit);
    bool ReadGroups(const TiXmlElement* root, size_t limit);
    void ReadGroupMasks(const TiXmlElement* root);
    bool ReadBanks(const TiXmlElement* root, size_t limit);
    bool ReadEvents(const TiXmlElement* root, size_t limit);
    int32_t LabelUid(const char* label) const;

    std::vector<SoundDesc> sounds_;
    std::vector<GroupDesc> groups_;
    std::vector<BankDesc> banks_;
    std::vector<EventDesc> events_;
    std::map<std::string, int32_t, CaseLess> labels_;
    std::map<std::string, uint32_t> groupMasks_;
};

} // namespace sonra
