#pragma once
// The commands that tell a mission's story in words: Dialog plays a spoken line with its subtitle
// and the speaker's name and holds the script until the line has been heard and read;
// IngameTextSet shows a text in the in-game text layout, IngameTextSetVar the mission counter,
// HudHighlight points the player at a HUD element.
//
// A line's sound may end on the audio engine's own thread: its end is queued there and applied
// on the game thread, before the next update of the story scripts (DeliverDialogSoundEvents).
#include "Game/Scripts/ScriptCommand.h"
#include "IO/Audio/SoundManager.h"

class Character;

// At most one line is current (the script manager's current dialogue): a new line stops the one
// before. During a cinematic the subtitle goes to the cinematic overlay, otherwise to line 10 of
// the in-game text layout with the speaker's name on line 12. The line lasts until its sound
// has ended and a tenth of the time the sound played has passed after it, the subtitle has had
// 50 ms a byte for reading and the minimum duration is over; a tap may skip it where the script
// manager allows. A dead speaker ends it at its first update.
class Dialog : public ScriptCommandOf<DialogParams> {
public:
    explicit Dialog(Script* owner) : ScriptCommandOf(owner) {}
    // A destroyed line is no longer the current one.
    ~Dialog() override;
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Skip() override;
    void Rewind() override { Stop(); }

    // The sound stopped at once, the times over, and, for the current line, its texts cleared and
    // no line current any more.
    void Stop();
    // The sound's end callback: any thread; the event is queued for the game thread.
    static void OnSoundEvent(const EmitterHandle& handle, int32_t kind);

    int32_t minRemaining = -1;
    int32_t textRemaining = -1;
    EmitterHandle soundHandle;
    int32_t afterSound = -1;
    uint8_t soundDone = 1;
    uint8_t endAnimationStarted = 0;

private:
    void PlayEndAnimation(Character* speaker);
};

// Game thread: the sound ends queued since the last call applied to the current line: its pause
// after the sound becomes a tenth of the time that has passed since it started, and its own
// sound's end marks the sound done.
void DeliverDialogSoundEvents();

class IngameTextSet : public ScriptCommandOf<IngameTextSetParams> {
public:
    explicit IngameTextSet(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The counter text: script variable `variable` shown through text `textId`'s format; -1 (and
// a rewind) clears it.
class IngameTextSetVar : public ScriptCommandOf<IngameTextSetVarParams> {
public:
    explicit IngameTextSetVar(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

// Highlights the element in its update while the tutorials are on; never when skipped.
class HudHighlight : public ScriptCommandOf<HudHighlightParams> {
public:
    explicit HudHighlight(Script* owner) : ScriptCommandOf(owner) {}
    int32_t Update(int32_t elapsedMs) override;
};

void RegisterDialogCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
