// The sound pack read from documents that tools/sound_pack.py writes with Python's xml.etree
// (each checked by xmllint), through the engine's file system; and the event selection over it.
#include "SonraTestKit.h"
#include "EngineTestKit.h"

#include "sonra/SonraEngine.h"
#include "sonra/events/SoundPack.h"

#include <cstdlib>
#include <functional>
#include <set>

using namespace sonra;
using namespace sonratest;

namespace {

// Writes the described document and loads it; the document must be well-formed unless `bad`.
bool LoadDocument(SoundPack& pack, const kztest::TempDir& dir, const std::string& json, bool bad = false) {
    // The counter lives across calls, so each call writes its own pair of files even when one test
    // loads many documents into the same folder.
    static int n = 0;
    const std::string desc = dir.file("pack" + std::to_string(n) + ".json");
    // The increment sits on the second name, so both files of one call share a number: pack0.json
    // with pack0.xml, then pack1.json with pack1.xml.
    const std::string xml = dir.file("pack" + std::to_string(n++) + ".xml");
    EXPECT_TRUE(kztest::writeFile(desc, json));
    const std::string tool = kztest::python3() + std::string(" ") + shellQuote(kztest::sourceDir() + "/tools/sound_pack.py");
    // The tool takes the target path as its argument and the JSON on standard input. If it fails,
    // the pack is left untouched, and sh has already recorded the failure, so the false returned
    // here cannot pass for an expected load failure.
    if (!sh(tool + " " + shellQuote(xml) + " < " + shellQuote(desc))) return false;
    // Run directly instead of through sh, because sh counts a non-zero exit as a test failure and
    // a malformed document is meant to produce one.
    const int lint = kztest::run("xmllint --noout " + shellQuote(xml) + " 2>/dev/null");
    // Checks both directions: a good document must pass the linter and a bad one must be refused
    // by it. The check is not fatal, so the load is still tried.
    EXPECT_EQ(lint == 0, !bad) << json;
    return pack.Load(xml.c_str());
}

// Tells two outcomes apart for the string comparisons: "(absent)" when the pack refuses the uid,
// "(none)" when the sound exists but has no file name.
const char* FileName(const SoundPack& pack, int32_t uid) {
    const char* name = "(none)";
    int32_t format = 0, group = 0, bank = 0, flags = 0;
    if (!pack.GetSoundData(uid, &name, &format, &group, &bank, &flags)) return "(absent)";
    return name ? name : "(none)";
}

// Starts from -2 because the tests expect -1 for an unknown label; a -2 in a failure message means
// the query never wrote its output. The result of the call is ignored and null is passed for each
// output not needed here.
int32_t LabelUid(const SoundPack& pack, const char* label) {
    int32_t uid = -2;
    pack.GetSoundDataByLabel(label, &uid, nullptr, nullptr, nullptr, nullptr, nullptr);
    return uid;
}

} // namespace

// Runs a table of documents, each paired with a check over the loaded pack. Every case loads over
// a pack that already holds a sound, so a check also sees whether earlier contents were replaced.
TEST(SoundPackTest, DocumentsReadIntoTheirTables) {
    kztest::TempDir dir;
    struct Case {
        const char* what;
        const char* json;
        bool loads;
        std::function<void(const SoundPack&)> check;
    };
    const Case cases[] = {
        {"sounds size 3 with uids 0 and 2 only: uid 1 is absent in every query",
         R"({"sounds": {"size": 3, "items": [{"uid": 0, "label": "first", "group": 1},
                                             {"uid": 2, "label": "third", "group": 1}]},
             "groups": {"size": 1, "items": [{"uid": 1, "name": "fx"}]}})",
         true,
         [](const SoundPack& p) {
             // The count follows the declared size, not the two elements present.
             EXPECT_EQ(p.GetSoundCount(), 3);
             SoundParams params;
             for (int32_t uid : {0, 2}) EXPECT_TRUE(p.GetSoundParams(uid, &params)) << uid;
             // Covers both kinds of absence: -1 and 3 lie just outside the table's 0 to 2, while 1
             // lies inside it but has no element.
             for (int32_t uid : {-1, 1, 3}) {
                 EXPECT_FALSE(p.GetSoundParams(uid, &params)) << uid;
                 EXPECT_STREQ(FileName(p, uid), "(absent)") << uid;
                 EXPECT_EQ(p.GetSoundDesc(uid), nullptr) << uid;
             }
             EXPECT_EQ(LabelUid(p, "third"), 2);
         }},
        {"groups size 2 gives uids 0 to 2; group and bank names match exactly, labels in any case",
         R"({"sounds": {"size": 1, "items": [{"uid": 0, "label": "RainDrop"}]},
             "groups": {"size": 2, "items": [{"uid": 2, "name": "Music", "bus": "music", "pos3d": "rel"}]},
             "banks": {"size": 1, "items": [{"uid": 1, "name": "Fx", "maxplaybacks": 4,
                                             "behaviour": "steal oldest"}]}})",
         true,
         [](const SoundPack& p) {
             // Group tables run from 0 to size inclusive, so size 2 gives three entries. Sounds
             // differ: there size 3 means uids 0 to 2.
             EXPECT_EQ(p.GetGroupCount(), 3);
             EXPECT_EQ(p.FindGroup("Music"), 2);
             EXPECT_EQ(p.FindGroup("music"), -1);
             EXPECT_EQ(p.FindBank("Fx"), 1);
             EXPECT_EQ(p.FindBank("FX"), -1);
             for (const char* label : {"RainDrop", "raindrop", "RAINDROP"}) EXPECT_EQ(LabelUid(p, label), 0) << label;
             // A label must match in full; the beginning of "RainDrop" is not enough.
             EXPECT_EQ(LabelUid(p, "rain"), -1);
             int32_t threshold = 0, playbacks = 0, behaviour = 0;
             ASSERT_TRUE(p.GetBank(1, &threshold, &playbacks, &behaviour));
             // The description gives this bank no threshold, so this is the value it has without
             // one, one above the lowest int32_t.
             EXPECT_EQ(threshold, -2147483647);
             EXPECT_EQ(playbacks, 4);
             EXPECT_EQ(behaviour, 0);
             // Banks are counted like groups: size 1 allows uids 0 and 1, which makes 2 the first
             // one outside.
             EXPECT_FALSE(p.GetBank(2, &threshold, &playbacks, &behaviour));
             // The "rel" keyword reads as mode 2; a later case has "yes" giving mode 1.
             EXPECT_EQ(p.GetGroupDesc(2)->positionMode, 2);
             // Uid 1 is within the count of three but has no element, so its description is null
             // although the index is valid.
             EXPECT_EQ(p.GetGroupDesc(1), nullptr);
         }},
        {"two labels differing in case give the later uid",
         R"({"sounds": {"size": 3, "items": [{"uid": 2, "label": "door"}, {"uid": 1, "label": "DOOR"}]},
             "groups": {"size": 0}})",
         true, [](const SoundPack& p) { EXPECT_EQ(LabelUid(p, "Door"), 1); }},
        {"file names from label and format",
         R"({"sounds": {"size": 5, "items": [{"uid": 0, "label": "rain", "format": "ogg"},
                                             {"uid": 1, "label": "wind"},
                                             {"uid": 2, "label": "x", "format": "adpcm", "filename": "sfx/x.wav"},
                                             {"uid": 3, "label": "y", "format": "Ogg"},
                                             {"uid": 4, "label": "theme", "format": "srm",
                                              "loadingflags": "load and decode"}]},
             "groups": {"size": 0}})",
         true,
         [](const SoundPack& p) {
             // Without a filename attribute the name is built as label, dot, format keyword.
             EXPECT_STREQ(FileName(p, 0), "rain.ogg");
             // With no format there is nothing to build a name from, yet the sound itself is still
             // found, hence "(none)" and not "(absent)".
             EXPECT_STREQ(FileName(p, 1), "(none)");
             // An explicit filename wins over the built name, which would have been "x.adpcm".
             EXPECT_STREQ(FileName(p, 2), "sfx/x.wav");
             EXPECT_STREQ(FileName(p, 3), "(none)");   // an unknown keyword leaves no format
             EXPECT_STREQ(FileName(p, 4), "theme.srm");
             // The "adpcm" keyword shares the WAV format constant.
             EXPECT_EQ(p.GetSoundDesc(2)->format, kSoundFormatWav);
             EXPECT_EQ(p.GetSoundDesc(4)->loadingFlags, 2);
         }},
        {"gain and pitch factors other than 1 set the varies flags; loop takes a lower-case y",
         R"({"sounds": {"size": 4, "items": [
               {"uid": 0, "mingainmod": "1", "maxgainmod": "1.0", "loop": "yes"},
               {"uid": 1, "mingainmod": "0.8", "maxgainmod": "1", "loop": "Yes"},
               {"uid": 2, "maxpitchmod": "1.2", "minpitchmod": "1", "loop": "y"},
               {"uid": 3, "refdistance": "2.5", "maxdistance": "40", "rolloff": "0.5", "basegain": "0.7",
                "basepitch": "abc", "priority": "12x", "loop": "no"}]},
             "groups": {"size": 0}})",
         true,
         [](const SoundPack& p) {
             SoundParams s;
             ASSERT_TRUE(p.GetSoundParams(0, &s));
             // "1" and "1.0" both count as exactly 1, so the comparison is made on the parsed
             // numbers, not on the text.
             EXPECT_FALSE(s.gainVaries);
             EXPECT_TRUE(s.loop);
             ASSERT_TRUE(p.GetSoundParams(1, &s));
             // One factor away from 1 is enough: here the minimum is 0.8 while the maximum stays
             // 1.
             EXPECT_TRUE(s.gainVaries);
             EXPECT_FALSE(s.pitchVaries);
             // "Yes" with a capital does not loop, whereas "yes" and "y" in sounds 0 and 2 do.
             EXPECT_FALSE(s.loop);
             EXPECT_FLOAT_EQ(s.minGainMod, 0.8f);
             ASSERT_TRUE(p.GetSoundParams(2, &s));
             EXPECT_TRUE(s.pitchVaries);
             EXPECT_FALSE(s.gainVaries);
             EXPECT_TRUE(s.loop);
             ASSERT_TRUE(p.GetSoundParams(3, &s));
             EXPECT_FLOAT_EQ(s.refDistance, 2.5f);
             EXPECT_FLOAT_EQ(s.maxDistance, 40.0f);
             EXPECT_FLOAT_EQ(s.rolloff, 0.5f);
             EXPECT_FLOAT_EQ(s.baseGain, 0.7f);
             EXPECT_FLOAT_EQ(s.basePitch, 1.0f);   // unparsable: the default stays
             EXPECT_EQ(s.priority, 12);            // the leading integer
             EXPECT_FALSE(s.loop);
             // Goes back to sound 0, which names no distance, to see the default: the largest
             // finite float.
             ASSERT_TRUE(p.GetSoundParams(0, &s));
             EXPECT_EQ(s.maxDistance, 3.40282347e38f);
         }},
        {"custom parameters are cut at the first count - 1 semicolons",
         R"({"sounds": {"size": 3, "items": [{"uid": 0, "customparam": "a;b;c", "customparamqty": 3},
                                             {"uid": 1, "customparam": "a;b;c", "customparamqty": 2},
                                             {"uid": 2, "customparam": "a", "customparamqty": 9}]},
             "groups": {"size": 0}})",
         true,
         [](const SoundPack& p) {
             SoundParams s;
             ASSERT_TRUE(p.GetSoundParams(0, &s));
             // Fatal on purpose, since the lines below index the parts and must not read past the
             // count.
             ASSERT_EQ(s.customCount, 3);
             EXPECT_STREQ(s.custom[0], "a");
             EXPECT_STREQ(s.custom[1], "b");
             EXPECT_STREQ(s.custom[2], "c");
             ASSERT_TRUE(p.GetSoundParams(1, &s));
             ASSERT_EQ(s.customCount, 2);
             // A quantity of 2 allows one cut, so the remainder keeps its semicolon.
             EXPECT_STREQ(s.custom[1], "b;c");
             ASSERT_TRUE(p.GetSoundParams(2, &s));
             ASSERT_EQ(s.customCount, 1);   // no more parts than the text holds
             EXPECT_STREQ(s.custom[0], "a");
         }},
        {"event values, params and probability",
         R"({"events": {"size": 3, "items": [
               {"uid": 0, "label": "steps", "type": "random", "value": "3, 5 ,7", "params": "5;40"},
               {"uid": 1, "type": "playlist", "value": "1,2", "params": "1 250"},
               {"uid": 2, "type": "shuffle", "value": "4"}]}})",
         true,
         [](const SoundPack& p) {
             const EventDesc* e = p.GetEventDesc(0);
             ASSERT_NE(e, nullptr);
             // Blanks on either side of the commas are dropped.
             EXPECT_EQ(e->pool, (std::vector<int32_t>{3, 5, 7}));
             // The params ask for a history of 5, but the pool holds three sounds, so it is
             // limited to 3.
             EXPECT_EQ(e->history, 3);
             EXPECT_EQ(e->probability, 40);
             EXPECT_EQ(e->type, kEventRandom);
             // Three is one past the pool's last index, so a freshly loaded event does not yet
             // point at an entry.
             EXPECT_EQ(e->cursor, 3);
             // Params may also be separated by a blank; the 250 given here is limited to 100.
             EXPECT_EQ(p.GetEventDesc(1)->probability, 100);
             EXPECT_EQ(p.GetEventDesc(1)->history, 1);
             // An unknown type keyword does not drop the event: the record is kept with no type,
             // and without params its probability is 100.
             EXPECT_EQ(p.GetEventDesc(2)->type, kEventNone);
             EXPECT_EQ(p.GetEventDesc(2)->probability, 100);
         }},
        {"group masks compare exactly; a mask that does not parse is not stored",
         R"({"groupmasks": [{"label": "amb", "mask": 6}, {"label": "odd", "mask": "x"}, {"mask": 3},
                            {"label": "amb", "mask": 10}]})",
         true,
         [](const SoundPack& p) {
             uint32_t mask = 99;
             EXPECT_TRUE(p.GetGroupMask("amb", &mask));
             // The label "amb" appears twice, with 6 and then 10; the later element wins.
             EXPECT_EQ(mask, 10u);
             for (const char* label : {"AMB", "odd", ""}) {
                 EXPECT_FALSE(p.GetGroupMask(label, &mask)) << label;
                 // A failed lookup writes 0 instead of leaving the variable alone; it still held
                 // 10 when this loop began.
                 EXPECT_EQ(mask, 0u);
             }
         }},
        {"a sound whose group is outside the group table cannot be played",
         R"({"sounds": {"size": 2, "items": [{"uid": 0, "label": "a", "group": 7},
                                             {"uid": 1, "label": "b", "group": 1, "priority": 5}]},
             "groups": {"size": 1, "items": [{"uid": 1, "bus": "sfx", "pos3d": "yes"}]}})",
         true,
         [](const SoundPack& p) {
             int32_t uid = 0, priority = 0, group = 0, mode = 0;
             bool loop = true;
             const char* bus = nullptr;
             // Group 7 is beyond the table, which with size 1 holds only uids 0 and 1, so the
             // label is found but the play query fails.
             EXPECT_FALSE(p.GetSoundPlay("a", &uid, &priority, &group, &loop, &mode, &bus));
             EXPECT_EQ(uid, 0);
             ASSERT_TRUE(p.GetSoundPlay("B", &uid, &priority, &group, &loop, &mode, &bus));
             EXPECT_EQ(uid, 1);
             EXPECT_EQ(priority, 5);
             // The mode and the bus come from the sound's group, not from the sound element: "yes"
             // for pos3d gives 1.
             EXPECT_EQ(mode, 1);
             EXPECT_STREQ(bus, "sfx");
             EXPECT_FALSE(p.GetSoundPlay("c", &uid, &priority, &group, &loop, &mode, &bus));
             // An unknown label resets the uid, which still held 1 from the successful query
             // above.
             EXPECT_EQ(uid, -1);
         }},
        {"elements without uid, uids outside their table and unusable sizes are skipped",
         R"({"sounds": {"items": [{"uid": 0, "label": "nosize"}]},
             "groups": {"size": 1, "items": [{"name": "nouid"}, {"uid": 2, "name": "past"},
                                             {"uid": -1, "name": "negative"}, {"uid": 1, "name": "kept"}]},
             "banks": {"size": 2000000000, "items": [{"uid": 1999999999, "name": "huge"}]},
             "events": {"size": -3, "items": [{"uid": 0, "value": "1"}]}})",
         true,
         [](const SoundPack& p) {
             // Without a size attribute the table has no room, so the element inside it is
             // dropped.
             EXPECT_EQ(p.GetSoundCount(), 0);
             EXPECT_EQ(LabelUid(p, "nosize"), -1);
             // Size 1 gives uids 0 and 1, which is why "past" with uid 2 is refused while "kept"
             // with uid 1 stays.
             EXPECT_EQ(p.GetGroupCount(), 2);
             EXPECT_EQ(p.FindGroup("kept"), 1);
             for (const char* name : {"nouid", "past", "negative"}) EXPECT_EQ(p.FindGroup(name), -1) << name;
             // A size of two billion is refused outright and leaves an empty table, even though
             // the uid given would fit under it.
             EXPECT_EQ(p.GetBankCount(), 0);
             EXPECT_EQ(p.GetEventCount(), 0);
         }},
        {"malformed XML loads nothing and fails",
         R"({"sounds": {"size": 1, "items": [{"uid": 0, "label": "a"}]}, "raw": "<sound uid=\"1\" "})", false,
         [](const SoundPack& p) {
             EXPECT_EQ(p.GetSoundCount(), 0);
             EXPECT_EQ(LabelUid(p, "a"), -1);
         }},
    };
    // A pack that held something before shows that a failed load leaves the tables empty.
    const std::string before = dir.file("before.xml");
    // Uses the same label "a" that the malformed case looks up afterwards, so a leftover entry
    // would be noticed there.
    ASSERT_TRUE(kztest::writeFile(before, "<soundpack><sounds size=\"1\"><sound uid=\"0\" label=\"a\"/></sounds></soundpack>"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundPack pack;
        ASSERT_TRUE(pack.Load(before.c_str()));
        // Proves that the first load took effect; otherwise an empty pack later would say nothing
        // about clearing.
        ASSERT_EQ(LabelUid(pack, "a"), 0);
        // A case that must not load is also declared bad, so xmllint has to reject its document
        // too. The check runs whatever the load answered.
        EXPECT_EQ(LoadDocument(pack, dir, c.json, !c.loads), c.loads);
        c.check(pack);
    }
    SoundPack pack;
    EXPECT_FALSE(pack.Load(dir.file("missing.xml").c_str()));
    // The lengths passed are those of the texts without the terminator: 10 characters here, 8 on
    // the next line.
    EXPECT_FALSE(pack.LoadText("<soundpack", 10));
    // Well-formed XML is not enough; a document with a different root element is refused as well.
    EXPECT_FALSE(pack.LoadText("<other/>", 8));
}

// Separates description from loading: the pack answers every query about the sound, while
// LoadSound comes back empty for its format.
TEST(SoundPackTest, ABcwavSoundIsDescribedButLoadsNoData) {
    kztest::TempDir dir;
    Engine engine;
    SoundPack pack;
    ASSERT_TRUE(LoadDocument(pack, dir,
                             R"({"sounds": {"size": 1, "items": [{"uid": 0, "label": "beep", "format": "bcwav",
                                                                  "loadingflags": "load to ram"}]}})"));
    // The file really exists and holds 64 bytes, so the empty result below cannot be put down to a
    // missing file.
    ASSERT_TRUE(kztest::writeFile(dir.file("beep.bcwav"), std::string(64, 'x')));
    int32_t uid = -1, format = 0, group = 0, bank = 0, flags = 0;
    const char* name = nullptr;
    ASSERT_TRUE(pack.GetSoundDataByLabel("beep", &uid, &name, &format, &group, &bank, &flags));
    EXPECT_EQ(format, kSoundFormatBcwav);
    EXPECT_STREQ(name, "beep.bcwav");
    EXPECT_EQ(flags, 1);
    // The pack's name is relative, so it is joined to the folder the file was written in.
    EXPECT_TRUE(LoadSound(dir.file(name).c_str(), format, flags, group).IsEmpty());
}

// Each case describes one event labelled "steps" and checks the sequence of answers it gives.
// Selection carries state from one draw to the next, so every case loads a fresh pack.
TEST(SoundPackTest, EventsChooseTheirSounds) {
    kztest::TempDir dir;
    struct Case {
        const char* what;
        const char* event;   // the event element's attributes as JSON
        std::function<void(SoundPack&)> check;
    };
    // Collects n answers in order. It asks for "Steps" while the document says "steps", so each
    // draw also relies on labels matching in any case. A -2 in the result means a call succeeded
    // without writing an answer.
    auto draws = [](SoundPack& p, int n) {
        std::vector<int32_t> out;
        for (int i = 0; i < n; ++i) {
            int32_t uid = -2;
            EXPECT_TRUE(p.SelectEventSound("Steps", &uid));
            out.push_back(uid);
        }
        return out;
    };
    const Case cases[] = {
        {"random with history 2 answers each once before a repeat and never one of the two before",
         R"("type": "random", "value": "3, 5, 7", "params": "2")",
         [&](SoundPack& p) {
             std::vector<int32_t> d = draws(p, 300);
             // With three sounds and the last two barred, the first three draws must all differ,
             // and from then on the order repeats, for example 5, 3, 7, 5, 3, 7.
             EXPECT_EQ(std::set<int32_t>(d.begin(), d.begin() + 3), (std::set<int32_t>{3, 5, 7}));
             // Starts at 2 so that both earlier draws exist; the first pair is already covered by
             // the set above.
             for (size_t i = 2; i < d.size(); ++i) {
                 EXPECT_NE(d[i], d[i - 1]) << i;
                 EXPECT_NE(d[i], d[i - 2]) << i;
             }
         }},
        {"history 0 allows repeats", R"("type": "random", "value": "3, 5, 7", "params": "0")",
         [&](SoundPack& p) {
             std::vector<int32_t> d = draws(p, 100);
             int repeats = 0;
             for (size_t i = 1; i < d.size(); ++i) repeats += d[i] == d[i - 1];
             // If the draws are even, 99 neighbouring pairs without a single repeat have odds of
             // (2/3)^99, so this does not fail by chance in practice.
             EXPECT_GT(repeats, 0);
             EXPECT_EQ(std::set<int32_t>(d.begin(), d.end()), (std::set<int32_t>{3, 5, 7}));
         }},
        {"playlist follows the list from its start", R"("type": "playlist", "value": "3 5 7")",
         [&](SoundPack& p) { EXPECT_EQ(draws(p, 5), (std::vector<int32_t>{3, 5, 7, 3, 5})); }},
        {"pl_random starts at a random entry and follows the list", R"("type": "pl_random", "value": "3,5,7")",
         [&](SoundPack& p) {
             const std::vector<int32_t> pool = {3, 5, 7};
             std::vector<int32_t> d = draws(p, 5);
             // The first answer fixes the starting index. An answer outside the pool gives 3,
             // which the assertion below stops on.
             size_t start = size_t(std::find(pool.begin(), pool.end(), d[0]) - pool.begin());
             ASSERT_LT(start, pool.size());
             // Wraps round at the end of the list: a start at index 1 must give 5, 7, 3, 5, 7.
             for (size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d[i], pool[(start + i) % 3]) << i;
         }},
        {"probability 0 always answers -1", R"("type": "playlist", "value": "3", "params": "0 0")",
         [&](SoundPack& p) {
             // The second param is the probability. Answering -1 still counts as success, as draws
             // expects true from every call.
             for (int32_t uid : draws(p, 200)) EXPECT_EQ(uid, -1);
         }},
        {"probability 100 never answers -1", R"("type": "random", "value": "3,5", "params": "1;100")",
         [&](SoundPack& p) {
             for (int32_t uid : draws(p, 200)) EXPECT_NE(uid, -1);
         }},
        {"an event of no known type succeeds and leaves the answer", R"("type": "other", "value": "3")",
         [&](SoundPack& p) {
             // The value 42 is in no pool, so finding it unchanged shows that nothing was written.
             int32_t uid = 42;
             EXPECT_TRUE(p.SelectEventSound("STEPS", &uid));
             EXPECT_EQ(uid, 42);
         }},
        {"an empty pool, an unknown label and indexes outside the table fail", R"("type": "random", "value": "")",
         [&](SoundPack& p) {
             int32_t uid = 42;
             // One variable serves all five failing calls, so the single check at the end shows
             // that none of them touched it.
             EXPECT_FALSE(p.SelectEventSound("Steps", &uid));
             EXPECT_FALSE(p.SelectEventSound("walk", &uid));
             EXPECT_FALSE(p.SelectEventSoundAt(-1, &uid));
             EXPECT_FALSE(p.SelectEventSoundAt(2, &uid));
             EXPECT_FALSE(p.SelectEventSoundAt(1, &uid));   // an undescribed record
             EXPECT_EQ(uid, 42);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reseeds for every case, so anything drawn from std::rand follows the same sequence
        // whichever cases ran before.
        std::srand(7);
        SoundPack pack;
        // The case's attributes are spliced in after the label, and the last literal closes the
        // element, list and document. Size 2 with only uid 0 described leaves record 1 empty,
        // which the last case needs.
        ASSERT_TRUE(LoadDocument(pack, dir,
                                 std::string(R"({"events": {"size": 2, "items": [{"uid": 0, "label": "steps", )") +
                                     c.event + "}]}}"));
        c.check(pack);
    }
}
