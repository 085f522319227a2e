// The dialogue, in-game text and HUD highlight commands over the sound, menu and HUD stand-ins:
// how long a line holds its script (sound, pause after it, reading time, minimum), a new line
// over the current one, the tap skip, a dead speaker, where the texts go, the end animation, the
// sound's end reaching a compiled story through the script manager's frame, and the counter and
// highlight commands.
#include "Game/Scripts/DialogCommands.h"

#include "Core/StandInCalls.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/World/GameObjectManager.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "IO/Audio/SoundManager.h"

#include "ScriptCompiler.h"
#include "ScriptKit.h"
#include "../Varkon/CharacterRigKit.h"
#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Text ids of pack 0: a subtitle of 40 bytes, one of 2, and a counter format.
constexpr int32_t kLongText = 0;
constexpr int32_t kShortText = 1;
constexpr int32_t kCounterText = 2;
constexpr int32_t kSpeakerName = 4100;

bool WriteTexts(const std::string& folder) {
    return gametest::RunTool("text_pack.py", "write " + kztest::shellQuote(folder) + " -",
                             R"({"languages": ["en"], "packs": [{"name": "story", "keys": ["long", "short", "counter"],
                                 "texts": {"en": ["Forty bytes of subtitle for the reader..", "Hi", "%d/5"]}}]})");
}

std::vector<std::string> Calls(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& c : TakeStandInCalls())
        for (const char* prefix : prefixes)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

std::vector<std::string> TextCalls() {
    return Calls({"menu in-game text 1", "menu cinematic dialogue", "menu cinematic name"});
}

class Speaker : public Character {
public:
    Speaker() : Character(false) { sceneNode = new quarra::CEmptySceneNode(-1); }
};

class DialogCommands : public ::testing::Test, protected scripttest::CommandMaker {
protected:
    DialogCommands() : textsWritten_(WriteTexts(app_.data())) {
        text_.SetLanguage(0);
        text_.SetLanguageIndex(0);
        Reset();
        owner = scripttest::AddHeldScript("owner");
        speaker.name = "speaker";
        speaker.m_nameId = kSpeakerName;
        speaker.flags |= LevelObject::kFlagActive;
        GameObjectManager::GetInstance()->AddToList(&speaker, 0);
    }
    ~DialogCommands() override {
        commands_.clear();
        GameObjectManager::GetInstance()->RemoveFromList(&speaker);
        Reset();
    }
    static void Reset() {
        ScriptManager* scripts = ScriptManager::GetInstance();
        scripts->Clear();
        scripts->SetCinematicPlaying(false);
        scripts->SetCinematicSceneLoaded(false);
        SetCinematicOverlay(false);
        NativeMenuMgr::GetInstance()->inGameTextLayout = true;
        SoundManager::GetInstance()->ResetEmitters();
        DeliverDialogSoundEvents();
        StoryManager::GetInstance()->Reset();
        TakeStandInCalls();
    }
    Dialog* Line(const std::string& sound, const std::string& who, int32_t textId, int32_t minMs) {
        Dialog* d = Cmd<Dialog>();
        d->sound = T(sound);
        d->speaker = T(who);
        d->textId = textId;
        d->minDurationMs = minMs;
        d->animation = d->endAnimation = -1;
        return d;
    }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
    bool textsWritten_;
    TextManager text_;
    Speaker speaker;
};

// How long a line holds its script, in frames of 100 ms: the sound (ended by the test after
// soundMs), a tenth of the time it played after it, the reading time of 50 ms a byte and the
// minimum, whichever ends last.
TEST_F(DialogCommands, ALineHoldsForItsSoundPauseReadingTimeAndMinimum) {
    ASSERT_TRUE(textsWritten_);
    SoundManager* sound = SoundManager::GetInstance();
    sound->SetSilentSound("line", true);
    struct Case {
        const char* what;
        const char* sound;
        int32_t textId;
        int32_t minMs;
        int32_t soundMs;   // -1: the line has no sound playing
        bool playing;      // the line's sound played
        int32_t doneMs;
    };
    const std::vector<Case> cases = {
        {"40 bytes, no sound, minimum 0: 2000 ms", "", kLongText, 0, -1, false, 2000},
        {"a 3000 ms sound ends the line 300 ms after it", "line", kShortText, 0, 3000, true, 3300},
        {"the minimum outlasts the sound's pause", "line", kShortText, 4000, 3000, true, 4000},
        {"the reading time outlasts the sound's pause", "line", kLongText, 0, 1000, true, 2000},
        {"a missing sound leaves reading time and minimum", "no_such_line", kShortText, 2500, -1, false, 2500},
        {"no text, no sound, no minimum: the first update", "", -1, 0, -1, false, 100},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Dialog* d = Line(k.sound, "", k.textId, k.minMs);
        d->Start();
        EXPECT_EQ(sound->isEmitterPlaying(d->soundHandle), k.playing);
        EXPECT_EQ(d->soundDone, k.playing ? 0 : 1);
        int32_t done = -1;
        for (int32_t t = 100; t <= 10000 && done < 0; t += 100) {
            DeliverDialogSoundEvents();
            if (d->Update(100)) done = t;
            if (t == k.soundMs) sound->FinishEmitter(d->soundHandle);
        }
        EXPECT_EQ(done, k.doneMs);
        EXPECT_EQ(d->minRemaining, -1);
    }
}

// A new line stops the current one first: its sound at once and its texts; the new line's own
// texts follow, and it is the current line.
TEST_F(DialogCommands, ANewLineStopsTheCurrentOneAndClearsItsTexts) {
    ASSERT_TRUE(textsWritten_);
    SoundManager* sound = SoundManager::GetInstance();
    sound->SetSilentSound("first", true);
    sound->SetSilentSound("second", true);
    Dialog* first = Line("first", "speaker", kShortText, 5000);
    first->Start();
    EXPECT_EQ(owner->subject, &speaker);
    EXPECT_EQ(TextCalls(), (std::vector<std::string>{"menu in-game text 10 1", "menu in-game text 12 4100"}));
    const EmitterHandle firstSound = first->soundHandle;
    ASSERT_TRUE(sound->isEmitterPlaying(firstSound));

    Dialog* second = Line("second", "", kLongText, 0);
    second->Start();
    EXPECT_FALSE(sound->isEmitterPlaying(firstSound));
    EXPECT_EQ(sound->GetEmitter(firstSound)->stopFade, 0.0f);
    EXPECT_TRUE(first->soundHandle.IsEmpty());
    EXPECT_EQ(first->soundDone, 1);
    EXPECT_EQ(first->minRemaining, -1);
    EXPECT_EQ(TextCalls(), (std::vector<std::string>{"menu in-game text 10 -1", "menu in-game text 12 -1",
                                                     "menu in-game text 10 0", "menu in-game text 12 -2"}));
    EXPECT_EQ(ScriptManager::GetInstance()->GetCurrentDialog(), second);
    EXPECT_EQ(owner->subject, nullptr) << "no speaker: nobody is the subject";
    // The first line's stop reached the queue; it leaves the new line's pause as it was (0).
    DeliverDialogSoundEvents();
    EXPECT_EQ(second->afterSound, 0);
    EXPECT_EQ(second->soundDone, 0);
    // A finished line stays current until another starts or it is stopped; its texts go.
    sound->FinishEmitter(second->soundHandle);
    DeliverDialogSoundEvents();
    EXPECT_EQ(second->soundDone, 1);
    int32_t frames = 0;
    while (!second->Update(500) && ++frames < 10) {
    }
    EXPECT_EQ(ScriptManager::GetInstance()->GetCurrentDialog(), second);
    EXPECT_EQ(TextCalls(), (std::vector<std::string>{"menu in-game text 10 -1", "menu in-game text 12 -1"}));
    second->Rewind();
    EXPECT_EQ(ScriptManager::GetInstance()->GetCurrentDialog(), nullptr);
}

// A tap skips a line only without a cinematic scene and with the permission, which the skip
// takes away.
TEST_F(DialogCommands, ATapSkipsOnlyWithoutASceneAndWithThePermission) {
    ASSERT_TRUE(textsWritten_);
    ScriptManager* scripts = ScriptManager::GetInstance();
    struct Case {
        const char* what;
        bool tapped, sceneLoaded, allowed;
        int32_t done;
        bool allowedAfter;
    };
    const std::vector<Case> cases = {
        {"tapped, no scene, allowed: skipped", true, false, true, 1, false},
        {"not tapped", false, false, true, 0, true},
        {"a scene is loaded", true, true, true, 0, true},
        {"not allowed", true, false, false, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Dialog* d = Line("", "", kLongText, 10000);
        d->Start();
        scripts->screenTapped = k.tapped;
        scripts->SetCinematicSceneLoaded(k.sceneLoaded);
        scripts->SetTapToSkipAllowed(k.allowed);
        EXPECT_EQ(d->Update(16), k.done);
        scripts->SetCinematicSceneLoaded(false);
        EXPECT_EQ(scripts->CanTapToSkip(), k.allowedAfter);
        EXPECT_EQ(scripts->GetCurrentDialog() == d, k.done == 0);
        d->Rewind();
    }
    scripts->screenTapped = false;
}

// A dead speaker: the line never starts and ends at its first update; a speaker dying during the
// line ends it at the next update.
TEST_F(DialogCommands, ADeadSpeakerEndsTheLineAtItsFirstUpdate) {
    ASSERT_TRUE(textsWritten_);
    SoundManager::GetInstance()->SetSilentSound("line", true);
    speaker.m_stateFlags |= Character::kStateDead;
    Dialog* d = Line("line", "speaker", kLongText, 5000);
    d->Start();
    EXPECT_TRUE(TextCalls().empty());
    EXPECT_TRUE(d->soundHandle.IsEmpty());
    EXPECT_EQ(d->Update(16), 1);

    speaker.m_stateFlags &= ~Character::kStateDead;
    Dialog* living = Line("line", "speaker", kLongText, 5000);
    living->Start();
    EXPECT_EQ(living->Update(16), 0);
    speaker.m_stateFlags |= Character::kStateDying;
    TakeStandInCalls();
    EXPECT_EQ(living->Update(16), 1);
    EXPECT_TRUE(living->soundHandle.IsEmpty());
    EXPECT_EQ(TextCalls(), (std::vector<std::string>{"menu in-game text 10 -1", "menu in-game text 12 -1"}));
    speaker.m_stateFlags &= ~Character::kStateDying;
}

// During a cinematic the overlay carries the subtitle; otherwise lines 10 and 12 of the layout do;
// the overlay (when it exists) shows the speaker's name either way. A skip clears the overlay's
// subtitle.
TEST_F(DialogCommands, TheTextsGoToTheOverlayDuringACinematicElseToTheLayout) {
    ASSERT_TRUE(textsWritten_);
    ScriptManager* scripts = ScriptManager::GetInstance();
    struct Case {
        const char* what;
        bool overlay, cinematic, layout;
        std::vector<std::string> start, skip;
    };
    const std::vector<Case> cases = {
        {"cinematic with the overlay", true, true, true,
         {"menu cinematic dialogue 1", "menu cinematic name 4100"},
         {"menu cinematic name -1", "menu cinematic dialogue -1"}},
        {"no cinematic, overlay and layout", true, false, true,
         {"menu in-game text 10 1", "menu in-game text 12 4100", "menu cinematic name 4100"},
         {"menu cinematic name -1", "menu in-game text 10 -1", "menu in-game text 12 -1", "menu cinematic dialogue -1"}},
        {"no cinematic, layout only", false, false, true,
         {"menu in-game text 10 1", "menu in-game text 12 4100"},
         {"menu in-game text 10 -1", "menu in-game text 12 -1"}},
        {"cinematic without the overlay: nowhere", false, true, true, {}, {}},
        {"neither layout nor overlay", false, false, false, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetCinematicOverlay(k.overlay);
        scripts->SetCinematicPlaying(k.cinematic);
        NativeMenuMgr::GetInstance()->inGameTextLayout = k.layout;
        Dialog* d = Line("", "speaker", kShortText, 0);
        d->Start();
        EXPECT_EQ(TextCalls(), k.start);
        d->Skip();
        EXPECT_EQ(TextCalls(), k.skip);
        EXPECT_EQ(scripts->GetCurrentDialog(), nullptr);
    }
    SetCinematicOverlay(false);
    scripts->SetCinematicPlaying(false);
}

// Script variable 7 through the counter's format; -1 and the rewind clear it. The highlight
// acts in the update, only while the tutorials are on; a skipped one highlights nothing.
TEST_F(DialogCommands, CounterTextAndHighlight) {
    ASSERT_TRUE(textsWritten_);
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->vars[7] = 3;
    auto* counter = Cmd<IngameTextSetVar>();
    counter->textId = kCounterText;
    counter->variable = 7;
    counter->Start();
    EXPECT_STREQ(scripts->GetCounterText(), "");
    scripts->Update(16);
    EXPECT_STREQ(scripts->GetCounterText(), "3/5");
    counter->Rewind();
    scripts->Update(16);
    EXPECT_STREQ(scripts->GetCounterText(), "");
    counter->Start();
    scripts->Update(16);
    auto* clear = Cmd<IngameTextSetVar>();
    clear->textId = -1;
    clear->variable = 7;
    clear->Start();
    scripts->Update(16);
    EXPECT_STREQ(scripts->GetCounterText(), "");

    auto* text = Cmd<IngameTextSet>();
    text->textId = kShortText;
    TakeStandInCalls();
    text->Start();
    EXPECT_EQ(TextCalls(), (std::vector<std::string>{"menu in-game text 10 1"}));

    StoryManager* story = StoryManager::GetInstance();
    auto* highlight = Cmd<HudHighlight>();
    highlight->element = 9;
    for (uint32_t tutorials : {0u, 1u}) {
        SCOPED_TRACE(tutorials);
        story->tutorialsEnabled = tutorials;
        TakeStandInCalls();
        highlight->Start();
        highlight->Skip();
        EXPECT_TRUE(Calls({"CHudManager::HighlightElement"}).empty()) << "neither start nor skip";
        EXPECT_EQ(highlight->Update(16), 1);
        EXPECT_EQ(Calls({"CHudManager::HighlightElement"}),
                  tutorials ? std::vector<std::string>{"CHudManager::HighlightElement 9"} : std::vector<std::string>{});
    }
    story->tutorialsEnabled = 1;
}

// A compiled story: the line's sound ends on another thread; the end reaches the line in the
// script manager's frame and the script goes on 10 % of the sound's time later. Story scripts
// destroyed while their line is current leave no current line behind.
TEST_F(DialogCommands, TheSoundsEndReachesACompiledStoryThroughTheFrame) {
    ASSERT_TRUE(textsWritten_);
    scriptc::CompiledFiles files;
    std::string error;
    ASSERT_TRUE(scriptc::Compile("category story\n"
                                 "script Talk\n"
                                 "  Dialog sound=\"talk_line\" speaker=\"\" textId=1 animation=-1 endAnimation=-1\n"
                                 "  VarSet index=3 value=1\n"
                                 "end\n",
                                 "talk.txt", files, &error))
        << error;
    ASSERT_TRUE(scriptc::WriteFiles(files, app_.data(), &error)) << error;
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->Clear();
    scripts->LoadScriptNames();
    scripts->LoadAllScripts();
    Script* talk = scripts->GetScriptByName("Talk", kStoryScript);
    ASSERT_NE(talk, nullptr);
    SoundManager* sound = SoundManager::GetInstance();
    sound->SetSilentSound("talk_line", true);
    talk->Start();
    for (int frame = 0; frame < 50; ++frame) scripts->Update(20);
    auto* line = dynamic_cast<Dialog*>(talk->GetCommandAt(0));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(scripts->GetCurrentDialog(), line);
    EXPECT_EQ(scripts->vars[3], 0) << "held while the sound plays";
    std::thread audio([&] { sound->FinishEmitter(line->soundHandle); });
    audio.join();
    EXPECT_EQ(line->soundDone, 0) << "not before the game thread's frame";
    int32_t frames = 0;
    while (scripts->vars[3] == 0 && frames < 20) {
        scripts->Update(20);
        ++frames;
    }
    EXPECT_EQ(scripts->vars[3], 1);
    // 1000 ms played (the line started and was updated in the first of the 50 frames): 100 ms
    // after it, five frames of 20 ms, the first of which takes the end.
    EXPECT_EQ(frames, 5);

    // Started again and its scripts destroyed: no line is current.
    talk->Start();
    scripts->Update(20);
    ASSERT_EQ(scripts->GetCurrentDialog(), talk->GetCommandAt(0));
    scripts->LoadAllScripts();
    EXPECT_EQ(scripts->GetCurrentDialog(), nullptr);
}

// The end animation follows the start animation once the speaker's clip on its channel has
// finished, or when the line ends; flags that forbid scripted animations keep both off.
class DialogAnimation : public animatorkit::CharacterRig<Speaker> {
protected:
    // A once-playing whole-body clip of its own for every animation (the death clip locks).
    std::string Tables() const override { return animatorkit::EveryIndexTablesJson(); }
    void SetUp() override {
        CharacterRig::SetUp();
        if (HasFatalFailure()) return;
        ScriptManager::GetInstance()->Clear();
        NativeMenuMgr::GetInstance()->inGameTextLayout = false;
        c_.flags |= LevelObject::kFlagActive;
        GameObjectManager::GetInstance()->AddToList(&c_, 0);
        owner_ = scripttest::AddHeldScript("owner");
    }
    void TearDown() override {
        line_.reset();
        GameObjectManager::GetInstance()->RemoveFromList(&c_);
        ScriptManager::GetInstance()->Clear();
        CharacterRig::TearDown();
    }
    Dialog* Line() {
        line_ = std::make_unique<Dialog>(owner_);
        line_->id = Dialog::kId;
        line_->speaker.Assign("walker", 6);
        line_->animation = Anim::Run;
        line_->endAnimation = Anim::Idle;
        line_->minDurationMs = 1000;
        line_->textId = -1;
        return line_.get();
    }
    int32_t WholeBody() const { return c_.m_animator.m_channel[0].description; }
    int32_t Clip(int32_t animation) const { return c_.m_animator.getClip(animation); }

    Script* owner_ = nullptr;
    std::unique_ptr<Dialog> line_;
};

TEST_F(DialogAnimation, TheEndAnimationFollowsOnceTheClipHasFinished) {
    ASSERT_NE(Clip(Anim::Run), Clip(Anim::Idle));
    Dialog* d = Line();
    d->Start();
    ASSERT_EQ(WholeBody(), Clip(Anim::Run));
    EXPECT_EQ(d->Update(100), 0);
    EXPECT_EQ(WholeBody(), Clip(Anim::Run)) << "still playing";
    EXPECT_EQ(d->endAnimationStarted, 0);
    c_.m_animator.m_channel[0].finished = 1;
    EXPECT_EQ(d->Update(100), 0);
    EXPECT_EQ(WholeBody(), Clip(Anim::Idle));
    EXPECT_EQ(d->endAnimationStarted, 1);

    // Never finished: the end animation comes with the line's end.
    d = Line();
    d->Start();
    EXPECT_EQ(d->Update(500), 0);
    EXPECT_EQ(WholeBody(), Clip(Anim::Run));
    EXPECT_EQ(d->Update(500), 1);
    EXPECT_EQ(WholeBody(), Clip(Anim::Idle));

    // Forbidden (always, or while seated in a vehicle): neither animation plays.
    c_.m_characterFlags = 0x1;
    d = Line();
    d->Start();
    EXPECT_EQ(WholeBody(), Clip(Anim::Idle));
    c_.m_animator.m_channel[0].finished = 1;
    EXPECT_EQ(d->Update(500), 0);
    EXPECT_EQ(d->Update(500), 1);
    EXPECT_EQ(d->endAnimationStarted, 0);
    c_.m_characterFlags = 0;
}

} // namespace
