// Button symbols as movies hold them: the records and condition blocks read from DefineButton
// and DefineButton2, the states a button shows as the host's cursor rolls over, presses and
// releases it, key conditions, hit areas, bounds, and records the reader must pass over.
#include "swfplayer/display/ButtonInstance.h"
#include "swfplayer/host/FlashMovieHost.h"
#include "swfplayer/movie/ButtonDefinition.h"
#include "swfplayer/script/EventRecord.h"

#include "ActionTestKit.h"
#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace swfplayer;
using namespace actiontest;

namespace {

// A filled square shape of the given side (twips) with its corner at the origin.
std::string buttonSquare(int id, int side, const char* color) {
    // The outline runs right, down, left and up by the same side, so it ends where it began and
    // the fill is closed. The bounds list both x limits before both y limits, and must follow the
    // side, or the shape's box and its outline would disagree.
    const std::string s = std::to_string(side);
    return R"({"tag": "DefineShape", "id": )" + std::to_string(id) + R"(, "bounds": [0, )" + s + ", 0, " + s +
           R"(], "fills": [{"color": )" + color + R"(}], "records": [{"move": [0, 0], "fill0": 1}, {"edge": [)" + s +
           R"(, 0]}, {"edge": [0, )" + s + R"(]}, {"edge": [-)" + s + R"(, 0]}, {"edge": [0, -)" + s + "]}]}";
}

std::string buttonTrace(const std::string& text) { return trace(str(text)); }

// Up (shape 1, red), over (shape 2, green, twice as wide, moved 100 twips right), down (shape
// 3, blue) and a hit rectangle (shape 4) of 4000 twips square, larger than the up shape.
const char* const kButtonRecords = R"([{"states": ["up"], "character": 1, "depth": 1},
    {"states": ["over"], "character": 2, "depth": 2, "translate": [100, 0]},
    {"states": ["down"], "character": 3, "depth": 3},
    {"states": ["hit"], "character": 4, "depth": 4}])";

// The low bits of the word stand for pointer changes, and a key code sits from bit 9 up, so key 13
// is 13 << 9 = 6656. The extra text is pasted in as it is after the actions, so it must bring its
// own leading comma, as in the case that sets "size" to 0.
std::string buttonCondition(int word, const std::string& actions, const std::string& extra = "") {
    return R"({"condition": )" + std::to_string(word) + R"(, "actions": [)" + actions + "]" + extra + "}";
}

// The movie: the four shapes, the button tags given, and button 10 placed as "btn" at (1000,
// 1000) twips.
std::string buttonMovieWith(const std::string& buttonTags) {
    // Definitions come before their use: shapes, then the button, then the tag that places it. The
    // button tags must define id 10, since that is the character placed. At 20 twips to the pixel,
    // the placement at 1000 twips puts the button's corner at pixel 50, and the stage measures 480
    // by 320 pixels.
    return R"({"version": 8, "rect": [0, 9600, 0, 6400], "frames": 1, "tags": [)" + buttonSquare(1, 2000, "[200, 0, 0]") +
           ", " + buttonSquare(2, 2000, "[0, 200, 0]") + ", " + buttonSquare(3, 2000, "[0, 0, 200]") + ", " +
           buttonSquare(4, 4000, "[9, 9, 9]") + ", " + buttonTags +
           R"(, {"tag": "PlaceObject2", "depth": 1, "character": 10, "name": "btn", "translate": [1000, 1000]}, )" +
           kShow + R"(, {"tag": "End"}]})";
}

// The host takes input only with a listener; this one lets every event through.
class AcceptAll : public FlashHostListener {
public:
    void onEvent(FlashInputEvent&) override {}
    void onFSCommand(const char*, const char*) override {}
    bool acceptEvent(const FlashInputEvent&) override { return true; }
};

// Plays one button movie and keeps what the checks look at. Members are destroyed in reverse
// order, so the host goes before the listener it points to, and the temporary directory goes last;
// keep host declared after them.
struct ButtonMovie {
    explicit ButtonMovie(const std::string& spec) {
        host.setListener(&listener);
        const std::vector<uint8_t> bytes = swftest::writeMovie(spec);
        kztest::writeFile(dir.file("button.swf"), std::string(bytes.begin(), bytes.end()));
        host.setInputFlags(FlashMovieHost::FLASH_BUTTONS);
        host.loadMovie(dir.file("button.swf").c_str(), nullptr);
        // The first frame has to run before the lookup below, because its PlaceObject2 tag is what
        // creates "btn".
        host.update(50, false);
        DisplayCharacter* found = host.findCharacter("btn", nullptr);
        // The lookup answers a general display character, so the class is checked before the cast.
        // If nothing is found or it is no button, button and definition both stay null.
        if (found && found->classId == kButtonInstanceClass) button = static_cast<ButtonInstance*>(found);
        definition = button ? static_cast<ButtonDefinition*>(button->getDefinition()) : nullptr;
        // The loading messages are saved and the log is then emptied, so that the first call of
        // traces() reports only what the cursor or keys caused.
        loadLog = log.text();
        log.lines.clear();
        log.levels.clear();
    }
    // The cursor at (x, y) pixels of the stage.
    void at(float x, float y, bool pressed) {
        // This passes a state, not an event: a press is a step from false to true at one place,
        // and a release is the step back. The cases therefore roll over with pressed false before
        // they press.
        FlashCursorState state;
        state.x = x;
        state.y = y;
        state.pressed = pressed ? 1 : 0;
        host.receiveCursorState(state, 0);
    }
    // The lines traced since the last look, joined by spaces.
    std::string traces() {
        std::string all;
        for (size_t i = 0; i < log.lines.size(); ++i) {
            // Level 0 holds the script's traces. Lines of other levels are left out of the answer,
            // yet they are cleared below as well, so a check that needs them must read log before
            // calling this.
            if (log.levels[i] != 0) continue;
            std::string line = log.lines[i];
            while (!line.empty() && line.back() == '\n') line.pop_back();
            all += (all.empty() ? "" : " ") + line;
        }
        log.lines.clear();
        log.levels.clear();
        return all;
    }
    kztest::TempDir dir;
    swftest::RecordingHost log;
    AcceptAll listener;
    FlashMovieHost host;
    // Neither pointer is owned here; both lead to objects of the movie that the host plays.
    ButtonInstance* button = nullptr;
    ButtonDefinition* definition = nullptr;
    // What the player logged while loading.
    std::string loadLog;
};

} // namespace

TEST(Button, ReadsRecordsAndConditionsAndFollowsTheCursor) {
    // 0x0C is 0x04 | 0x08, so the second block shares the press bit 0x04 with the first and adds
    // the release bit 0x08. One press must then run two blocks, and one release only the second.
    const std::string pressAndRelease = R"({"tag": "DefineButton2", "id": 10, "records": )" + std::string(kButtonRecords) +
                                        R"(, "conditions": [)" + buttonCondition(0x04, buttonTrace("press")) + ", " +
                                        buttonCondition(0x0C, buttonTrace("press or release")) + "]}";
    // Each case gets a freshly loaded movie. An ASSERT inside check leaves only that check, and
    // the loop goes on with the next case.
    struct Case {
        const char* name;
        std::string buttonTags;
        std::function<void(ButtonMovie&)> check;
    };
    const std::vector<Case> cases = {
        {"an action offset of 0 gives the records and no actions",
         R"({"tag": "DefineButton2", "id": 10, "records": )" + std::string(kButtonRecords) +
             R"(, "conditions": [)" + buttonCondition(0x04, buttonTrace("never")) + R"(], "action_offset": 0})",
         [](ButtonMovie& p) {
             ASSERT_NE(p.definition, nullptr);
             EXPECT_EQ(p.definition->records.size(), 4);
             // The condition block is written into the tag, but the offset of 0 means there is
             // none to read. The press below must still show the down state, which proves that the
             // states do not depend on having actions.
             EXPECT_EQ(p.definition->actions.size(), 0);
             p.at(60, 60, false);
             p.at(60, 60, true);
             EXPECT_EQ(p.button->state(), ButtonInstance::STATE_DOWN);
             EXPECT_EQ(p.traces(), "");
         }},
        {"a condition record of size 0 ends the list though bytes remain",
         R"({"tag": "DefineButton2", "id": 10, "records": )" + std::string(kButtonRecords) + R"(, "conditions": [)" +
             buttonCondition(0x04, buttonTrace("first"), R"(, "size": 0)") + ", " + buttonCondition(0x04, buttonTrace("second")) + "]}",
         [](ButtonMovie& p) {
             ASSERT_NE(p.definition, nullptr);
             // The size of 0 marks the first block as the last one. It is still read and run
             // itself; only the block after it is ignored.
             EXPECT_EQ(p.definition->actions.size(), 1);
             p.at(60, 60, false);
             p.at(60, 60, true);
             EXPECT_EQ(p.traces(), "first");
         }},
        {"a press runs the 0x04 and 0x0C blocks in order and shows down; the release runs 0x0C and shows over",
         pressAndRelease,
         [](ButtonMovie& p) {
             ASSERT_NE(p.button, nullptr);
             EXPECT_EQ(p.button->state(), ButtonInstance::STATE_UP);
             p.at(60, 60, false);
             EXPECT_EQ(p.button->state(), ButtonInstance::STATE_OVER);
             EXPECT_EQ(p.traces(), "");
             p.at(60, 60, true);
             EXPECT_EQ(p.button->state(), ButtonInstance::STATE_DOWN);
             // Both blocks hold the press bit, and they run in the order in which the tag lists
             // them.
             EXPECT_EQ(p.traces(), "press press or release");
             p.at(60, 60, false);
             EXPECT_EQ(p.button->state(), ButtonInstance::STATE_OVER);
             EXPECT_EQ(p.traces(), "press or release");
             // Away from the hit area: rolled out, up again.
             p.at(400, 300, false);
             EXPECT_EQ(p.button->state(), ButtonInstance::STATE_UP);
         }},
        {"key condition 13 fires on key code 13 and 65 on 'A'; arguments or other keys fire nothing",
         R"({"tag": "DefineButton2", "id": 10, "records": )" + std::string(kButtonRecords) + R"(, "conditions": [)" +
             buttonCondition(13 << 9, buttonTrace("enter")) + ", " + buttonCondition(65 << 9, buttonTrace("A")) + ", " +
             buttonCondition(14 << 9, buttonTrace("up")) + "]}",
         [](ButtonMovie& p) {
             ASSERT_NE(p.button, nullptr);
             EXPECT_TRUE(p.button->wantsKeyEvents());
             const struct {
                 uint8_t key;
                 bool withArgs;
                 // Condition code 14 answers to key code 38, the up arrow, so the two numberings
                 // are not the same: key code 14 itself must fire nothing. The last row repeats
                 // key 13 with arguments, which turns a match into no match.
                 const char* traced;
             } keys[] = {{13, false, "enter"}, {65, false, "A"}, {38, false, "up"}, {14, false, ""}, {13, true, ""}};
             // The event stores only a pointer to this array, so it is declared outside the loop
             // and outlives each event.
             SwfArray<ASValue> args;
             args.pushBack(ASValue(1.0));
             for (const auto& k : keys) {
                 EventRecord event;
                 event.id = EVENT_KEY_PRESS;
                 event.keyCode = k.key;
                 if (k.withArgs) event.args = &args;
                 // The handler must report true exactly when a block ran, which is when the
                 // expected text is not empty. The key is printed as an int because a uint8_t
                 // would be streamed as a character.
                 EXPECT_EQ(p.button->callEventHandler(event), *k.traced != 0) << int(k.key);
                 EXPECT_EQ(p.traces(), k.traced) << int(k.key);
             }
             EXPECT_EQ(p.button->state(), ButtonInstance::STATE_UP);
         }},
        {"the hit rectangle, larger than the up shape, is hit anywhere inside it", pressAndRelease,
         [](ButtonMovie& p) {
             ASSERT_NE(p.button, nullptr);
             // The up square covers 50..150 pixels; the hit square 50..250.
             const struct {
                 float x, y;
                 bool hit;
             } points[] = {{60, 60, true}, {240, 240, true}, {200, 60, true}, {255, 100, false}, {40, 40, false}};
             for (const auto& pt : points) {
                 // The hit test takes twips on the stage, the cursor takes pixels. The point (200,
                 // 60) becomes (4000, 1200), outside the up square (1000 to 3000) but inside the
                 // hit square (1000 to 5000); 255 becomes 5100 and 40 becomes 800, just past
                 // either edge. The misses come after the hits, so the first of them also checks
                 // rolling out from over to up.
                 EXPECT_EQ(p.button->hitTestPoint(pt.x * 20, pt.y * 20), pt.hit) << pt.x << "," << pt.y;
                 p.at(pt.x, pt.y, false);
                 EXPECT_EQ(p.button->state(), pt.hit ? ButtonInstance::STATE_OVER : ButtonInstance::STATE_UP)
                     << pt.x << "," << pt.y;
             }
         }},
        {"bounds in a state take only that state's children", pressAndRelease,
         [](ButtonMovie& p) {
             ASSERT_NE(p.button, nullptr);
             SwfRect r;
             p.button->getBounds(&r);
             EXPECT_EQ(r.xmin, 1000);
             // The up square ends at 1000 + 2000 = 3000. If the hit square were counted, this
             // would be 5000.
             EXPECT_EQ(r.xmax, 3000);
             p.at(60, 60, false);
             p.button->getBounds(&r);
             // The over square is moved 100 twips right; the hit square is in no visible state.
             EXPECT_EQ(r.xmin, 1100);
             EXPECT_EQ(r.xmax, 3100);
             EXPECT_EQ(r.ymax, 3000);
         }},
        {"a record with a filter list reads it and its character still shows",
         R"({"tag": "DefineButton2", "id": 10, "records": [{"states": ["up", "hit"], "character": 1, "depth": 1,
              "filters": [{"type": "blur", "blur": [8.0, 8.0]}, {"type": "glow"}], "blend": 3},
              {"states": ["over"], "character": 2, "depth": 2}], "conditions": []})",
         [](ButtonMovie& p) {
             ASSERT_NE(p.definition, nullptr);
             // The second record follows the filter bytes directly, so its correct character id
             // below shows that the reader consumed the whole list, including the glow filter
             // given without values.
             ASSERT_EQ(p.definition->records.size(), 2);
             EXPECT_EQ(p.definition->records[0].effect.filters.size(), 2);
             EXPECT_EQ(p.definition->records[0].effect.blendMode, 3u);
             EXPECT_EQ(p.definition->records[1].characterId, 2);
             ASSERT_NE(p.button->child(0), nullptr);
             // The child draws as placed: the filters are not handed to it.
             EXPECT_TRUE(p.button->child(0)->effect().filters.empty());
             EXPECT_TRUE(p.button->hitTestPoint(1500, 1500));
         }},
        {"a record whose character is unknown gets no child and is passed over",
         R"({"tag": "DefineButton2", "id": 10, "records": [{"states": ["up", "over", "hit"], "character": 99, "depth": 1},
              {"states": ["up", "hit"], "character": 1, "depth": 2}], "conditions": []})",
         [](ButtonMovie& p) {
             ASSERT_NE(p.button, nullptr);
             // Children keep the index of their record: the unknown character leaves a null at 0
             // and the next record stays at 1. Code that walks the children has to expect such
             // gaps.
             EXPECT_EQ(p.button->child(0), nullptr);
             EXPECT_NE(p.button->child(1), nullptr);
             SwfRect r;
             p.button->getBounds(&r);
             EXPECT_EQ(r.xmin, 1000);
             EXPECT_EQ(r.xmax, 3000);
             p.at(60, 60, false);
             // Only the unknown character belongs to the over state, so the button enters a state
             // with nothing to show. Drawing it afterwards must cope with the null child.
             EXPECT_EQ(p.button->state(), ButtonInstance::STATE_OVER);
             p.host.display();
         }},
        {"DefineButton: the records and one block that runs on release",
         R"({"tag": "DefineButton", "id": 10, "records": )" + std::string(kButtonRecords) + R"(, "actions": [)" +
             buttonTrace("released") + "]}",
         [](ButtonMovie& p) {
             ASSERT_NE(p.definition, nullptr);
             EXPECT_EQ(p.definition->records.size(), 4);
             ASSERT_EQ(p.definition->actions.size(), 1);
             // The tag has no condition word of its own; its single block is given 8, the release
             // bit, which is why the press below traces nothing.
             EXPECT_EQ(p.definition->actions[0]->condition, 8);
             // Records of DefineButton carry no colour transform, so the factor must be 1 and
             // leave the colours unchanged.
             EXPECT_EQ(p.definition->records[1].cxform.m[0][0], 1.0f);
             p.at(60, 60, false);
             p.at(60, 60, true);
             EXPECT_EQ(p.traces(), "");
             p.at(60, 60, false);
             EXPECT_EQ(p.traces(), "released");
         }},
        {"DefineButtonSound keeps its sounds on a button and is skipped, said, for any other character",
         pressAndRelease + R"(, {"tag": "DefineButtonSound", "id": 10, "sounds": [0, 7, 0, 8]},
             {"tag": "DefineButtonSound", "id": 1, "sounds": [1, 1, 1, 1]},
             {"tag": "DefineButtonSound", "id": 55, "sounds": [1, 1, 1, 1]})",
         [](ButtonMovie& p) {
             ASSERT_NE(p.definition, nullptr);
             ASSERT_NE(p.definition->sounds, nullptr);
             EXPECT_EQ(p.definition->sounds->entries[0].soundId, 0);
             EXPECT_EQ(p.definition->sounds->entries[1].soundId, 7);
             EXPECT_EQ(p.definition->sounds->entries[3].soundId, 8);
             // The movie defines no sound 7. The id is kept as read, while the sample stays null.
             EXPECT_EQ(p.definition->sounds->entries[1].sample, nullptr);
             // Character 1 is a shape and 55 does not exist; both must give the same message. It
             // is searched in loadLog because the live log was emptied after loading.
             for (const char* id : {"1", "55"})
                 EXPECT_NE(p.loadLog.find(std::string("DefineButtonSound: character ") + id +
                                          " is not a button; the tag is skipped"),
                           std::string::npos)
                     << p.loadLog;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonMovie played(buttonMovieWith(c.buttonTags));
        // Unlike an ASSERT in a check, this one ends the whole test, so the cases after it would
        // not run. It also lets the checks use the button without testing it again.
        ASSERT_NE(played.button, nullptr);
        c.check(played);
    }
}
