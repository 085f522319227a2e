/*
 * Tests the tagged console printer, the length limits of Println and ReportError, and the
 * environment variable that switches output on. Colour tags act on a base colour and a stack of up
 * to eight entries that outlive a single print call. CapturedConsole therefore resets them at both
 * ends of its life, as does RecordedChunks. Tests use the first to compare the joined text and the
 * second where the split into chunks matters.
 */
#include "kzf/console/Console.h"

#include "../KzfTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Global because the console writer is a plain function pointer and cannot carry an object along.
std::vector<std::string> g_chunks;
void RecordChunk(const char* chunk) {
    // Copies the text into a string, so the record does not depend on the printer's buffer.
    g_chunks.push_back(chunk);
}

// Records the chunks the printer writes, for the cases that care where a chunk ends.
class RecordedChunks {
public:
    // The switch is read before it is turned on below, so the destructor can put the earlier state
    // back. Use one object at a time: a second one would clear the first one's chunks.
    RecordedChunks() : wasOn_(kzf::IsConsoleOutputOn()) {
        g_chunks.clear();
        kzf::ResetConsoleColors();
        kzf::SetConsoleOutput(true);
        previous_ = kzf::SetConsoleWriter(&RecordChunk);
    }
    ~RecordedChunks() {
        kzf::SetConsoleWriter(previous_);
        kzf::SetConsoleOutput(wasOn_);
        kzf::ResetConsoleColors();
    }

private:
    bool wasOn_;
    kzf::ConsoleWriter previous_;
};

// Wraps a body in braces: "push:red" becomes "{push:red}".
std::string Tag(const std::string& body) {
    return "{" + body + "}";
}

} // namespace

TEST(ColourTagPrinter, PushPrintPopWritesOnlyTheText) {
    kzftest::CapturedConsole console;
    kzf::PrintTagged("{push:red}error{pop}");
    EXPECT_EQ(console.Text(), "error");
    kzf::ConsoleColorState state = kzf::GetConsoleColorState();
    EXPECT_EQ(state.depth, 0);
    // The first push turns "no colour" into colour 0 as the base.
    EXPECT_EQ(state.base, 0);
}

TEST(ColourTagPrinter, NinthNestedPushIsIgnored) {
    kzftest::CapturedConsole console;
    std::string text;
    // Fills all eight stack places, so the red push that follows finds no room. It must vanish
    // without replacing the top entry, and the text after it is still printed.
    for (int i = 0; i < 8; ++i) text += Tag("push:lblue");
    text += Tag("push:red") + "x";
    kzf::PrintTagged(text.c_str());
    EXPECT_EQ(console.Text(), "x");
    kzf::ConsoleColorState state = kzf::GetConsoleColorState();
    EXPECT_EQ(state.depth, 8);
    EXPECT_EQ(state.stack[7], kzf::kColorLightBlue);
}

TEST(ColourTagPrinter, ColourNamesMatchInTableOrder) {
    // Pairs a tag body with the colour expected in the lowest stack place after one push.
    struct Case {
        const char* tag;
        int top;
    };
    const Case cases[] = {
        {"push:lred", kzf::kColorLightRed},   // the light colours are matched first
        {"push:red", kzf::kColorRed},
        {"push:pink", 0},                     // no match pushes colour 0
        {"push:greenish", kzf::kColorGreen},  // compared over the shorter length
        {"push:", kzf::kColorLightBlack},
        // Only the first 32 characters of a tag are kept.
        {"push:lred-and-a-very-long-tail-that-goes-on-and-on-and-on", kzf::kColorLightRed},
    };
    for (const Case& c : cases) {
        // A new capture for each case resets the colour state; otherwise the pushes would pile up
        // and the depth would not be 1.
        kzftest::CapturedConsole console;
        kzf::PrintTagged(Tag(c.tag).c_str());
        kzf::ConsoleColorState state = kzf::GetConsoleColorState();
        ASSERT_EQ(state.depth, 1) << c.tag;
        EXPECT_EQ(state.stack[0], c.top) << c.tag;
        EXPECT_EQ(console.Text(), "") << c.tag;
    }
}

TEST(ColourTagPrinter, SetReplacesTopOrBaseAndOtherTagsChangeNothing) {
    kzftest::CapturedConsole console;
    // With an empty stack, set changes the base; once something is pushed it changes the top entry
    // instead.
    kzf::PrintTagged("{set:green}a");
    EXPECT_EQ(kzf::GetConsoleColorState().base, kzf::kColorGreen);
    EXPECT_EQ(kzf::GetConsoleColorState().depth, 0);

    kzf::PrintTagged("{push:blue}{set:yellow}b");
    EXPECT_EQ(kzf::GetConsoleColorState().stack[0], kzf::kColorYellow);
    kzf::PrintTagged("{set:pink}");
    // An unknown name differs by command: set gives kColorNone, while push gives colour 0.
    EXPECT_EQ(kzf::GetConsoleColorState().stack[0], kzf::kColorNone);

    // None of these may touch the stack or the base. In particular "bgpush" and "bgpop" must not
    // be taken for push and pop.
    kzf::PrintTagged("{clear}{bgpush:red}{bgset:red}{bgpop}{bgclear}{unknown}c");
    kzf::ConsoleColorState state = kzf::GetConsoleColorState();
    EXPECT_EQ(state.depth, 1);
    EXPECT_EQ(state.base, kzf::kColorGreen);

    // "pop" is a prefix match like every command.
    kzf::PrintTagged("{popcorn}d");
    EXPECT_EQ(kzf::GetConsoleColorState().depth, 0);
    // Popping an empty stack is ignored, so the depth stays 0 and does not go negative.
    kzf::PrintTagged("{pop}{pop}");
    EXPECT_EQ(kzf::GetConsoleColorState().depth, 0);
    // One letter follows each group of tags, so this also shows that no part of a tag reached the
    // output.
    EXPECT_EQ(console.Text(), "abcd");
}

TEST(ColourTagPrinter, LogPushAndPopColourActLikeTheTags) {
    kzftest::CapturedConsole console;
    kzf::LogPushColor(kzf::kColorCyan);
    // As with the tag, the first push turns an unset base into colour 0.
    EXPECT_EQ(kzf::GetConsoleColorState().base, 0);
    EXPECT_EQ(kzf::GetConsoleColorState().stack[0], kzf::kColorCyan);
    kzf::LogPopColor();
    kzf::LogPopColor();
    EXPECT_EQ(kzf::GetConsoleColorState().depth, 0);
}

TEST(ColourTagPrinter, WritesInChunksOf255AndFlushesBeforeEachTag) {
    RecordedChunks recorded;
    std::string text(600, 'a');
    kzf::PrintTagged(text.c_str());
    // 600 characters split into 255 + 255 + 90.
    ASSERT_EQ(g_chunks.size(), 3u);
    EXPECT_EQ(g_chunks[0].size(), 255u);
    EXPECT_EQ(g_chunks[1].size(), 255u);
    EXPECT_EQ(g_chunks[2].size(), 90u);

    g_chunks.clear();
    // Text waiting before a tag is written out first, so "a", "b" and "c" arrive separately. The
    // brace that is not closed yields neither text nor a colour change.
    kzf::PrintTagged("a{push:red}b{pop}c{unterminated");
    EXPECT_EQ(g_chunks, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(kzf::GetConsoleColorState().depth, 0);
}

TEST(ColourTagPrinter, OutputSwitchedOffWritesNothingButTracksColours) {
    kzftest::CapturedConsole console;
    // Comes after the capture, whose constructor turned the output on.
    kzf::SetConsoleOutput(false);
    kzf::PrintTagged("{push:red}hidden");
    kzf::Println("also hidden %d", 1);
    EXPECT_EQ(console.Text(), "");
    EXPECT_EQ(kzf::GetConsoleColorState().depth, 1);
}

// A line printed with the console off is formatted only when it may carry a tag: its tags, from
// the format or an argument, still move the colour stack, and a %n still stores its count.
TEST(Println, OffConsoleKeepsTagsFromFormatAndArguments) {
    kzftest::CapturedConsole console;
    kzf::SetConsoleOutput(false);
    // The argument holds the word "set" but no brace, so it must not count as a tag.
    kzf::Println("%s: no set %d (%s)", "./AnimationSets.gmap", -1, "weapon set");
    EXPECT_EQ(kzf::GetConsoleColorState().depth, 0);
    kzf::Println("%d %s", 3, "{push:red}from an argument");
    EXPECT_EQ(kzf::GetConsoleColorState().depth, 1);
    kzf::Println("%d {push:green}from the format", 4);
    EXPECT_EQ(kzf::GetConsoleColorState().depth, 2);
    // The precision cuts the argument to "x" before tags are looked for, so "{pop}" is gone and
    // the depth stays 2.
    kzf::Println("%.1s", "x{pop}");
    EXPECT_EQ(kzf::GetConsoleColorState().depth, 2);
    int count = -1;
    // Even with nothing to print, the count for "abc" must be stored; starting from -1 shows that
    // 3 was written.
    kzf::Println("abc%n", &count);
    EXPECT_EQ(count, 3);
    kzf::SetConsoleOutput(true);
    kzf::Println("%s", "shown");
    EXPECT_EQ(console.Text(), "shown\n");
}

TEST(Println, CutsTo1022CharactersBeforeTheNewline) {
    kzftest::CapturedConsole console;
    std::string longText(1500, 'x');
    // The newline is added after the cut, so even an overlong line still ends properly.
    kzf::Println("%s", longText.c_str());
    kzf::Println("value %d {push:red}tagged{pop}", 7);
    std::string out = console.Text();
    EXPECT_EQ(out, std::string(1022, 'x') + "\nvalue 7 tagged\n");
}

TEST(ReportError, CutsTo1023CharactersWithoutNewline) {
    kzftest::CapturedConsole console;
    std::string longText(1500, 'y');
    kzf::ReportError("%s", longText.c_str());
    kzf::ReportError("Failed to make complete framebuffer object %x", 0x8cd6u);
    // No newline is added, so the second report follows directly on the 1023 characters of the
    // first.
    EXPECT_EQ(console.Text(), std::string(1023, 'y') + "Failed to make complete framebuffer object 8cd6");
}

TEST(ConsoleSwitch, EnvironmentVariableTurnsOutputOnWithThePlatform) {
    // In this style the child process runs the test binary anew instead of carrying on from a bare
    // fork, which suits a program that has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child process of a death test, so the changed environment and the exit do not
    // reach the other tests.
    auto check = [](const char* value) {
        // Off to begin with, so that output found on can only come from building the platform. The
        // variable has to be set before that.
        kzf::SetConsoleOutput(false);
        if (value) setenv("KZF_CONSOLE", value, 1);
        else unsetenv("KZF_CONSOLE");
        kzf::AppPlatform platform(0, nullptr);
        // The exit code carries the answer back to the parent: 1 for on, 0 for off.
        std::exit(kzf::IsConsoleOutputOn() ? 1 : 0);
    };
    EXPECT_EXIT(check("1"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(check("0"), testing::ExitedWithCode(0), "");
    // Null removes the variable, which must leave the output off just as "0" does.
    EXPECT_EXIT(check(nullptr), testing::ExitedWithCode(0), "");
}
