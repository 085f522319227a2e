/*
 * Runs scripted dialogue lines and small text and HUD commands, driven by the script system
 * through Start, Update, Skip and Rewind. A Dialog's Start takes over as the script manager's
 * current dialogue, fills the texts, sets the timers and plays animation and sound; Update then
 * counts the timers down and returns 1 once the line is over. The speaker is handed from Start to
 * Update through the owning script's subject. Sound ends travel separately, from OnSoundEvent
 * through a mutex-guarded queue to DeliverDialogSoundEvents, which must run regularly or a line
 * with sound would keep waiting.
 */
#include "Game/Scripts/DialogCommands.h"

#include "Game/HUD/HudManager.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Scripts/ActorOrderStandIns.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/Character.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

namespace ao = actororders;

constexpr int32_t kReadingMsPerByte = 50;
constexpr int32_t kAnimationBlendMs = 300;
// Distinct from -1, which clears the name field.
constexpr int32_t kNoSpeakerName = -2;
constexpr uint64_t kNoScriptedAnimations = 0x1;
constexpr uint64_t kNoScriptedAnimationsSeated = 0x100;
// More sound ends than lines could ever play between two frames are dropped.
constexpr size_t kMaxQueuedEvents = 64;

// The sound ends the audio thread reported, waiting for the game thread.
std::mutex g_eventsMutex;
// Holds keys rather than pointers to lines, so an end whose line is already gone simply matches
// nothing.
std::vector<sonra::SonraKey> g_soundEnds;

bool HasTextLayout() {
    return NativeMenuMgr::GetInstance()->inGameTextLayout;
}

bool CinematicPlaying() {
    return ScriptManager::GetInstance()->IsCinematicPlaying();
}

// Scripts may animate the character unless its flags keep them off (while seated, or always).
bool MayAnimate(const Character* c) {
    // Null is accepted because Update passes the subject on even when the line has no speaker.
    if (!c) return false;
    if (c->m_characterFlags & kNoScriptedAnimations) return false;
    return !((c->m_characterFlags & kNoScriptedAnimationsSeated) && c->m_currentVehicle);
}

// The animation (one of -range from it when range is not 0), with the running random range
// given up first.
void PlayAnimation(Character* c, int32_t animation, int32_t range) {
    if (animation == -1) return;
    if (range != 0)
        c->playRandomAnimation(animation, -range);
    else
        c->setAnimation(animation, 1.0f, kAnimationBlendMs, &Character::onAnimationEnd);
}

// Whether the character's clip on the animation's channel is the animation's and has ended.
bool AnimationFinished(const Character* c, int32_t animation) {
    const int32_t description = c->m_animator.getClip(animation);
    if (description < 0) return false;
    const bool upper = AnimationManager::GetInstance()->isUpperBodyKind(description);
    const AnimationChannel& channel = c->m_animator.m_channel[upper ? 1 : 0];
    // The description must match too: a different clip that ended on the same channel doesn't
    // count.
    return channel.description == description && channel.finished != 0;
}

// The current command may be of another type, so its id is compared before the static_cast, which
// checks nothing itself.
Dialog* CurrentDialog() {
    ScriptCommand* current = ScriptManager::GetInstance()->GetCurrentDialog();
    return current && current->GetId() == DialogParams::kId ? static_cast<Dialog*>(current) : nullptr;
}

// The text of an id; "" without a text manager.
const char* Text(int32_t id) {
    TextManager* texts = TextManager::GetInstance();
    const char* text = texts ? texts->GetString(id) : nullptr;
    return text ? text : "";
}

Character* SubjectCharacter(const Script* owner) {
    return owner ? AsCharacter(owner->subject) : nullptr;
}

} // namespace

// --- Dialog --------------------------------------------------------------------------------------

Dialog::~Dialog() {
    ScriptManager* scripts = ScriptManager::GetInstance();
    // Without this the script manager would keep a pointer to a destroyed line.
    if (scripts->GetCurrentDialog() == this) scripts->SetCurrentDialog(nullptr);
}

void Dialog::Stop() {
    SoundManager* sounds = SoundManager::GetInstance();
    sounds->stopEmitter(soundHandle, 0.0f);
    sounds->resetEmitter(soundHandle);
    // With the timers below zero and soundDone set, the end condition in Update holds at once.
    minRemaining = afterSound = textRemaining = -1;
    soundDone = 1;
    ScriptManager* scripts = ScriptManager::GetInstance();
    // Only the current line may touch the texts, so stopping an older one can't blank the subtitle
    // of the line that replaced it.
    if (scripts->GetCurrentDialog() != this) return;
    if (HasCinematicOverlay()) SetCinematicTextName(-1);
    scripts->SetCurrentDialog(nullptr);
    if (HasTextLayout() && !CinematicPlaying()) {
        SetInGameText10(-1);
        SetInGameText12(-1);
    }
}

void Dialog::Start() {
    Stop();
    ScriptManager* scripts = ScriptManager::GetInstance();
    // Must come before this line becomes current, since Stop clears texts only for the line that
    // is current at that moment.
    if (Dialog* other = CurrentDialog()) other->Stop();

    Character* c = nullptr;
    int32_t nameId = kNoSpeakerName;
    if (!speaker.empty()) {
        // A speaker that names nothing speaks as nobody (ResolveActor logs it).
        c = ao::ResolveActor(*this, speaker);
        // Leaves before any text is shown or the line becomes current; the values set by Stop stay
        // in force.
        if (c && c->IsDead()) return;
        if (c) nameId = c->m_nameId;
    }
    // A line without a speaker stores null here, so Update neither animates anyone nor checks for
    // a death.
    if (owner) owner->subject = c;
    scripts->SetCurrentDialog(this);

    const bool overlay = HasCinematicOverlay();
    const bool cinematic = CinematicPlaying();
    if (overlay && cinematic) {
        SetCinematicTextDialogue(textId);
    } else if (HasTextLayout() && !cinematic) {
        SetInGameText10(textId);
        SetInGameText12(nameId);
    }
    if (overlay) SetCinematicTextName(nameId);

    minRemaining = minDurationMs;
    // Counted in bytes, not characters: a 40-byte subtitle gets 2000 ms, an empty or missing one
    // 0.
    textRemaining = kReadingMsPerByte * int32_t(std::strlen(Text(textId)));
    afterSound = 0;

    if (c) {
        c->stopRandomAnimation();
        if (MayAnimate(c)) PlayAnimation(c, animation, animationRange);
    }

    SoundManager* sounds = SoundManager::GetInstance();
    if (!sounds->isEmitterPlaying(soundHandle)) {
        sounds->playEx(&soundHandle, sound.text, nullptr, false, 0.0f, &Dialog::OnSoundEvent);
        // If the sound didn't start, no end event will come for it, so the line counts it as done
        // and waits only for the timers.
        soundDone = sounds->isEmitterPlaying(soundHandle) ? 0 : 1;
    }
    endAnimationStarted = 0;
}

void Dialog::PlayEndAnimation(Character* speaker) {
    speaker->stopRandomAnimation();
    PlayAnimation(speaker, endAnimation, endAnimationRange);
    // Set even when endAnimation is -1 and nothing plays, so the end animation is attempted once
    // per Start.
    endAnimationStarted = 1;
}

int32_t Dialog::Update(int32_t elapsedMs) {
    Character* subject = SubjectCharacter(owner);
    if (subject && subject->IsDead()) {
        Stop();
        return 1;
    }
    // Runs below zero while the sound plays and so measures its length, which
    // DeliverDialogSoundEvents turns into the pause.
    afterSound -= elapsedMs;
    minRemaining -= elapsedMs;
    textRemaining -= elapsedMs;

    ScriptManager* scripts = ScriptManager::GetInstance();
    const bool skipped = scripts->screenTapped && scripts->CanTapToSkip();
    if (skipped) {
        Stop();
        // Permission is used up by the skip, so a further tap has no effect until it is granted
        // again.
        scripts->SetTapToSkipAllowed(false);
    }

    // The end animation follows the start animation once its clip has played out.
    if (subject && animationRange == 0) {
        // animationRange doubles as a flag: turning it from 0 to 1 records that the clip has ended
        // and keeps this block from running again. An animation of -1 never gets there, so its end
        // animation waits for the end of the line.
        if (animation >= 0 && animation < Anim::kCount) animationRange = AnimationFinished(subject, animation) ? 1 : 0;
        if (animationRange != 0 && !endAnimationStarted && MayAnimate(subject)) PlayEndAnimation(subject);
    }

    // soundDone is needed besides afterSound, which is already negative during playback. With a
    // 3000 ms sound, a 40-byte text and no minimum, afterSound reaches about -3000, becomes 300 on
    // delivery, and the line ends near 3300 ms.
    const bool over = skipped || (soundDone && afterSound <= 0 && textRemaining <= 0 && minRemaining <= 0);
    if (!over) return 0;
    minRemaining = -1;
    // After a tap, Stop has already given up the current line, so this clears the texts only of a
    // line that ran out by itself.
    if (scripts->GetCurrentDialog() == this) {
        if (HasCinematicOverlay()) {
            SetCinematicTextDialogue(-1);
            SetCinematicTextName(-1);
        }
        if (HasTextLayout() && !CinematicPlaying()) {
            SetInGameText10(-1);
            SetInGameText12(-1);
        }
    }
    // Catches lines whose start clip hadn't finished, was random or didn't exist, including
    // skipped ones.
    if (!endAnimationStarted && MayAnimate(subject)) PlayEndAnimation(subject);
    return 1;
}

void Dialog::Skip() {
    Stop();
    // Stop clears the overlay's name but not its subtitle, so that is done here.
    if (HasCinematicOverlay()) SetCinematicTextDialogue(-1);
}

void Dialog::OnSoundEvent(const EmitterHandle& handle, int32_t kind) {
    // Only the end matters to a line.
    if (kind != SoundManager::kSoundFinished) return;
    std::lock_guard<std::mutex> guard(g_eventsMutex);
    if (g_soundEnds.size() < kMaxQueuedEvents) g_soundEnds.push_back(handle.Key());
}

void DeliverDialogSoundEvents() {
    std::vector<sonra::SonraKey> ends;
    {
        std::lock_guard<std::mutex> guard(g_eventsMutex);
        if (g_soundEnds.empty()) return;
        // Swapping empties the queue under the lock and lets the events be applied outside it, so
        // the audio callback is held up only briefly.
        ends.swap(g_soundEnds);
    }
    for (const sonra::SonraKey& key : ends) {
        Dialog* d = CurrentDialog();
        if (!d) continue;
        // afterSound ran down from 0 while the sound played: a tenth of that time is left to
        // pass after it.
        d->afterSound = int32_t(-float(d->afterSound) * 0.1f);
        // The key check keeps a late end from an earlier line's sound from marking this one as
        // done.
        if (!d->soundHandle.IsEmpty() && d->soundHandle.Key() == key) d->soundDone = 1;
    }
}

// --- texts and the HUD ---------------------------------------------------------------------------

void IngameTextSet::Start() {
    if (HasTextLayout()) SetInGameText10(textId);
}

void IngameTextSetVar::Start() {
    ScriptManager* scripts = ScriptManager::GetInstance();
    if (textId == -1)
        scripts->ClearCounterText();
    else
        scripts->SetCounterText(variable, Text(textId));
}

void IngameTextSetVar::Rewind() {
    ScriptManager::GetInstance()->ClearCounterText();
}

int32_t HudHighlight::Update(int32_t) {
    // Bit 0 of tutorialsEnabled decides; the command finishes in the same update either way, so it
    // never holds up the script.
    if (StoryManager::GetInstance()->tutorialsEnabled & 1u) CHudManager::GetInstance()->HighlightElement(element);
    return 1;
}

// Taking the array by reference fixes its size at compile time, so a table of another length won't
// be accepted.
void RegisterDialogCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<Dialog>(creators);
    RegisterScriptCommand<IngameTextSet>(creators);
    RegisterScriptCommand<IngameTextSetVar>(creators);
    RegisterScriptCommand<HudHighlight>(creators);
}
