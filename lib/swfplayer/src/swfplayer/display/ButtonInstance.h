#pragma once
// A button placed on a timeline: one child per record, the children of the current state shown,
// hit tests through the hit-test records, and the state switched by the mouse events the movie
// host hands it, whose matching action blocks run in the parent clip.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/display/DisplayCharacter.h"

#include <cstdint>

namespace swfplayer {

class ButtonDefinition;

// The class byte of button instances (their isA answers as any display character's).
constexpr uint8_t kButtonInstanceClass = 10;

class ButtonInstance : public DisplayCharacter {
public:
    enum State : uint8_t { STATE_UP = 0, STATE_DOWN = 1, STATE_OVER = 2 };

    ButtonInstance(SwfPlayer* player, ButtonDefinition* definition, DisplayCharacter* parent, int32_t id);
    ~ButtonInstance() override;

    bool callEventHandler(const EventRecord& event) override;
    RootMovie* getRootMovie() override;
    void advance(float seconds) override;
    DisplayCharacter* findMouseEntity(float x, float y) override;
    bool hitTestPoint(float x, float y) override { return findMouseEntity(x, y) != nullptr; }
    void getMouseState(int32_t* x, int32_t* y, int32_t* buttons) override;
    void executeFrameTags(int32_t frame, bool stateOnly) override;
    void display() override;
    void getBounds(SwfRect* rect) override;
    CharacterDefinition* getDefinition() override;
    DisplayCharacter* getRootClip() override;
    bool wantsKeyEvents() override;
    bool isMouseTarget() override { return true; }
    void mark() override;

    uint8_t state() const { return state_; }
    // The child of record i (null when the record's character did not resolve).
    DisplayCharacter* child(int32_t i) const { return children_.inRange(i) ? children_[i].get() : nullptr; }

private:
    bool shownNow(int32_t record) const;

    SwfPtr<ButtonDefinition> definition_;
    SwfArray<SwfPtr<DisplayCharacter>> children_;
    uint8_t state_ = STATE_UP;
};

} // namespace swfplayer
