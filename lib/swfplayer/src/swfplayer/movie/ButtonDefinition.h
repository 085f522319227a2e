#pragma once
// The button symbols of DefineButton and DefineButton2: which characters to show at which
// depth in the up, over, down and hit-test states, the action blocks run on mouse transitions
// and key presses, and the sounds of DefineButtonSound (kept; nothing plays in this system).
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/display/CharacterEffect.h"
#include "swfplayer/movie/CharacterDefinition.h"

#include <cstdint>

namespace swfplayer {

class ActionBuffer;
class MovieDefinitionSub;
class SoundSample;

enum ButtonTagCode : int {
    TAG_DEFINE_BUTTON = 7,
    TAG_DEFINE_BUTTON_SOUND = 17,
    TAG_DEFINE_BUTTON2 = 34,
};

// The transition bits of a condition word; bits 9 to 15 hold a key code.
enum ButtonCondition : int32_t {
    BUTTON_ROLL_OVER = 0x0001,
    BUTTON_ROLL_OUT = 0x0002,
    BUTTON_PRESS = 0x0004,
    BUTTON_RELEASE = 0x0008,
    BUTTON_DRAG_OUT = 0x0010,
    BUTTON_DRAG_OVER = 0x0020,
    BUTTON_RELEASE_OUTSIDE = 0x0040,
};

struct ButtonRecord {
    // Reads one record of the tag; false at the end-of-records byte (or the tag's end).
    bool read(SwfStream* in, int tagType);

    bool hasBlendMode = false;
    bool hasFilterList = false;
    bool hitTest = false;
    bool down = false;
    bool over = false;
    bool up = false;
    int32_t characterId = 0;
    // Resolved by the first instance; the movie's dictionary owns it.
    CharacterDefinition* character = nullptr;
    int32_t depth = 0;
    SwfMatrix matrix;
    SwfCxform cxform;
    // Read and kept; a button's children draw without them.
    CharacterEffect effect;
};

struct ButtonAction {
    ButtonAction() = default;
    ButtonAction(const ButtonAction&) = delete;
    ButtonAction& operator=(const ButtonAction&) = delete;
    ~ButtonAction();
    void read(SwfStream* in, int tagType);

    int32_t condition = 0;
    // Owned; one block per condition record.
    SwfArray<ActionBuffer*> actions;
};

struct SoundEnvelopePoint {
    uint32_t position = 0;   // 44 kHz samples
    uint16_t left = 0;
    uint16_t right = 0;
};

struct SoundInfo {
    void read(SwfStream* in);

    bool noMultiple = false;
    bool syncStop = false;
    bool hasEnvelope = false;
    bool hasLoops = false;
    bool hasOutPoint = false;
    bool hasInPoint = false;
    uint32_t inPoint = 0;
    uint32_t outPoint = 0;
    uint16_t loopCount = 0;
    SwfArray<SoundEnvelopePoint> envelope;
};

struct ButtonSounds : SwfAllocated {
    // Over-up to idle, idle to over-up, over-up to over-down, over-down to over-up.
    struct Entry {
        int32_t soundId = 0;
        SoundSample* sample = nullptr;
        SoundInfo info;
    };
    Entry entries[4];
};

class ButtonDefinition : public CharacterDefinition {
public:
    explicit ButtonDefinition(SwfPlayer* player);
    ~ButtonDefinition() override;

    DisplayCharacter* createCharacterInstance(DisplayCharacter* parent, int32_t id) override;

    // The body of DefineButton, DefineButton2 or DefineButtonSound after the character id.
    void read(SwfStream* in, int tagType, MovieDefinitionSub* definition);

    bool trackAsMenu = false;
    SwfArray<ButtonRecord> records;
    SwfArray<ButtonAction*> actions;
    ButtonSounds* sounds = nullptr;
};

// Loader of DefineButton, DefineButton2 and DefineButtonSound.
void defineButtonLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);

} // namespace swfplayer
