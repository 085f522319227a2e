// The program in a real window on an X server (Xvfb): keys typed and clicks made with
// xdotool go through the X server and SDL into the framework's keyboard and mouse, which the
// program's input echo (KZF_ECHO_INPUT=1) prints as it sees them.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace {

std::string Program() {
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/varkon";
}

bool Has(const char* tool) {
    return kztest::run(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0;
}

// The start of a test script ($1 the test's folder, $2 the program): an X server of its own,
// which picks a free display itself and names it on descriptor 3, ended with the script
// together with the program it started (ppid). The X server's process is xpid.
const char* kXServer = R"sh(
set -u
dir=$1; program=$2
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xpid=$!
ppid=
cleanup() {
  test -n "$ppid" && kill -KILL $ppid 2>/dev/null
  kill -TERM $xpid 2>/dev/null; wait $xpid 2>/dev/null
}
trap cleanup EXIT
# A loaded machine can take many seconds to start the server: a minute at the most.
deadline=$((SECONDS + 60))
while test $SECONDS -lt $deadline && ! test -s "$dir/display"; do sleep 0.1; done
test -s "$dir/display" || { echo "no X display"; cat "$dir/xvfb.log"; exit 3; }
export DISPLAY=:$(cat "$dir/display")
# SDL's session-bus connection keeps a buffer of libdbus's to the end, unreferenced.
echo 'leak:libdbus-1.so' >"$dir/lsan.supp"
# A window lost while the world loads ends the run with the GL context never made current again:
# the software driver's own blocks of that context are still held at exit.
echo 'leak:swrast_dri.so' >>"$dir/lsan.supp"
export LSAN_OPTIONS="suppressions=$dir/lsan.supp"
# The program's visible window. xdotool walks the window tree and dies of an X error when a window
# goes away under it (SDL makes and drops windows of its own while it starts), so it tries again.
program_window() {
  local w deadline=$((SECONDS + 60))
  while test $SECONDS -lt $deadline; do
    w=$(timeout $((deadline - SECONDS)) xdotool search --sync --onlyvisible --name '^varkon' 2>/dev/null | head -n 1)
    test -n "$w" && { echo "$w"; return 0; }
    sleep 0.2
  done
}
)sh";

// Runs the script after kXServer; what it printed, and its status in `status`.
std::string RunWithXServer(const kztest::TempDir& dir, const std::string& script, const std::string& more, int* status) {
    return kztest::runOutput("bash -c " + kztest::shellQuote(std::string(kXServer) + script) + " script " +
                                 kztest::shellQuote(dir.path()) + " " + kztest::shellQuote(Program()) + " " + more +
                                 " 2>&1",
                             status);
}

} // namespace

TEST(ProgramWindow, KeysAndClicksFromTheXServerReachTheKeyboardAndMouse) {
    if (!Has("Xvfb") || !Has("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    kztest::TempDir dir;
    const std::string out = dir.file("out.txt");
    // The window is 320 x 240 points at 1 pixel per point, so X positions are points.
    const std::string script = R"sh(
out=$3
# A data folder holding only the shader configuration every data folder has.
mkdir -p "$dir/data" && touch "$dir/data/glsl.config"
env -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 KZF_ECHO_INPUT=1 KZF_USER_DIR="$dir/user" \
  "$program" --data "$dir/data" --window 320x240 >"$out" 2>"$dir/err.txt" &
ppid=$!
win=$(program_window)
test -n "$win" || { echo "no window"; cat "$dir/err.txt"; exit 4; }
# The window takes the keyboard as it appears; wait until X agrees.
for i in $(seq 1 100); do test "$(xdotool getwindowfocus)" = "$win" && break; sleep 0.1; done
xdotool mousemove --sync --window "$win" 40 30
xdotool click 1
xdotool key a
xdotool keydown Shift_L key 1 keyup Shift_L
xdotool key Up Return Escape space
xdotool mousemove --sync --window "$win" 100 50
xdotool click 3
xdotool click 4
xdotool keydown w
# The echo prints each event as the frame dispatches it; wait for the last one.
for i in $(seq 1 300); do grep -q 'input: key 32 down' "$out" && break; sleep 0.1; done
# Losing the focus lets go of the held key. Hidden, the window runs no frames: its release
# is dispatched once the window is back.
xdotool windowunmap --sync "$win"
xdotool keyup w
xdotool windowmap --sync "$win"
for i in $(seq 1 300); do grep -q 'input: key 32 up' "$out" && break; sleep 0.1; done
# The program ends on SIGTERM with 0.
kill -TERM $ppid
wait $ppid
status=$?
ppid=
test $status = 0 || { echo "program ended with $status"; cat "$dir/err.txt"; exit 5; }
)sh";
    int status = -1;
    const std::string log = RunWithXServer(dir, script, kztest::shellQuote(out), &status);
    ASSERT_EQ(status, 0) << log;
    const std::vector<uint8_t> bytes = kztest::readFile(out);
    const std::string echoed(bytes.begin(), bytes.end());
    // In the order they were made; the mouse's position in points.
    const char* expected[] = {
        "input: mouse moved to 40,30",
        "input: mouse button 2 down at 40,30 state 0x8001",
        "input: mouse button 2 up at 40,30",
        "input: key 10 down char 97 modifiers 0 state 0x8001",
        "input: key 10 up char 97 modifiers 0",
        "input: key 86 down char 0 modifiers 1",
        "input: key 1 down char 49 modifiers 1",
        "input: key 1 up char 49 modifiers 1",
        "input: key 86 up char 0 modifiers 0",
        "input: key 36 down",
        "input: key 46 down",
        "input: key 47 down",
        "input: key 40 down",
        "input: mouse moved to 100,50",
        "input: mouse button 0 down at 100,50",
        "input: mouse wheel 1 at 100,50",
        "input: key 32 down char 119",
        "input: key 32 up",
    };
    size_t at = 0;
    for (const char* line : expected) {
        size_t found = echoed.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, in order: " << line << "\n" << echoed << log;
        at = found + 1;
    }
    // The left button is no wheel step, and no key arrived twice.
    EXPECT_EQ(echoed.find("input: key 10 down", echoed.find("input: key 10 down") + 1), std::string::npos) << echoed;
}

namespace {

// The window or the display taken away from a running program, at a moment the row waits for:
// `ready` is a pattern of its log, `end` the command that takes them away.
struct WindowLoss {
    const char* name;
    const char* ready;
    const char* end;
    int status;   // the program's exit status
};

void PrintTo(const WindowLoss& loss, std::ostream* out) {
    *out << loss.name;
}

class ProgramWindowLoss : public testing::TestWithParam<WindowLoss> {};

} // namespace

// Whatever the frame thread is doing when the window goes (drawing the loading screen, the
// city, or swapping into the window that is no longer there), the program ends within 10 s:
// with 0 for a window closed from outside, as for a close asked by the user, and with a failure
// for a lost display.
TEST_P(ProgramWindowLoss, EndsTheRunSoon) {
    if (!Has("Xvfb") || !Has("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const WindowLoss& loss = GetParam();
    kztest::TempDir dir;
    const std::string script = R"sh(
data=$3; ready=$4; end=$5
env -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 KZF_CONSOLE=1 KZF_USER_DIR="$dir/user" \
  "$program" --data "$data" --window 320x240 >"$dir/out.txt" 2>"$dir/err.txt" &
ppid=$!
win=$(program_window)
test -n "$win" || { echo "no window"; cat "$dir/err.txt"; exit 4; }
for i in $(seq 1 1800); do grep -q "$ready" "$dir/out.txt" && break; sleep 0.1; done
grep -q "$ready" "$dir/out.txt" || { echo "never saw: $ready"; exit 5; }
eval "$end"
for i in $(seq 1 100); do kill -0 $ppid 2>/dev/null || break; sleep 0.1; done
if kill -0 $ppid 2>/dev/null; then
  # Where it stands, for a run that hangs only on a loaded machine.
  echo "still running 10 s after"; tail -n 15 "$dir/out.txt"; tail -n 15 "$dir/err.txt"
  command -v gdb >/dev/null && gdb -p $ppid -batch -ex "thread apply all bt 10" 2>/dev/null | grep -E "^Thread|^#"
  exit 6
fi
wait $ppid
echo "status $?"
ppid=
cat "$dir/err.txt"
)sh";
    int status = -1;
    const std::string log =
        RunWithXServer(dir, script,
                       kztest::shellQuote(KZ_CITY_DATA) + " " + kztest::shellQuote(loss.ready) + " " + kztest::shellQuote(loss.end),
                       &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_NE(log.find("status " + std::to_string(loss.status) + "\n"), std::string::npos) << log;
    if (loss.status != 0) {
        EXPECT_NE(log.find("varkon: the connection to the X display was lost"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramWindowLoss,
    testing::Values(WindowLoss{"ClosedWhileLoading", "City1 took", "xdotool windowclose $win", 0},
                    WindowLoss{"ClosedInTheCity", "the first city frame", "xdotool windowclose $win", 0},
                    WindowLoss{"DisplayLost", "the first city frame", "kill -KILL $xpid", 1}),
    [](const testing::TestParamInfo<WindowLoss>& info) { return std::string(info.param.name); });

// A window resized in the city draws at its new size and shape, as a start at that size does:
// neither stretched nor cut. Both runs are recordings (--frames), so their last frames show the
// same moment of the game and can be compared as pictures; what differs is only where the frames
// before the resize left the streaming, well within the tolerance. The streaming has settled well
// before the 300th frame: the last frames of runs of 300 and of 600 frames differ from the start at
// that size alike (RMSE 0.0018, against 0.0022 after 200).
TEST(ProgramWindow, AResizedWindowDrawsAsAStartAtThatSize) {
    if (!Has("Xvfb") || !Has("xdotool") || !Has("compare")) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is not installed";
    kztest::TempDir dir;
    const std::string script = R"sh(
data=$3
run() { # run USER-FOLDER OPTIONS...
  user=$1; shift
  env -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 KZF_CONSOLE=1 KZF_USER_DIR="$dir/$user" \
    "$program" --data "$data" --frames 300 "$@" >"$dir/$user.txt" 2>"$dir/$user.err"
}
run window --window 320x240 &
ppid=$!
for i in $(seq 1 1800); do grep -q "the first city frame" "$dir/window.txt" && break; sleep 0.1; done
grep -q "the first city frame" "$dir/window.txt" || { echo "never saw the city"; cat "$dir/window.err"; exit 4; }
# The program is held while the window is resized: on a loaded machine its 300 stepped frames
# could otherwise all be drawn before the resize reached it. Held or not, the frames are the same
# moments of the game (the clock is stepped), so only the resize's frame moves.
pkill -STOP -P $ppid
# Looked for now: the window the program draws in is the one it has in the city.
win=$(program_window)
test -n "$win" || { pkill -CONT -P $ppid; echo "no window"; exit 5; }
xdotool windowsize --sync "$win" 400 600
pkill -CONT -P $ppid
wait $ppid || { echo "the window's run ended with $?"; cat "$dir/window.err"; exit 6; }
ppid=
run headless --headless --window 400x600 || { echo "the headless run ended with $?"; cat "$dir/headless.err"; exit 7; }
identify -format 'size %wx%h\n' "$dir/window/tmp/frame.png" "$dir/headless/tmp/frame.png"
compare -metric RMSE "$dir/window/tmp/frame.png" "$dir/headless/tmp/frame.png" null: 2>&1 | sed 's/.*(\(.*\))/rmse \1/'
echo
)sh";
    int status = -1;
    const std::string log = RunWithXServer(dir, script, kztest::shellQuote(KZ_CITY_DATA), &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("size 400x600\nsize 400x600\n") != std::string::npos, true) << log;
    const size_t at = log.find("rmse ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_LT(std::strtod(log.c_str() + at + 5, nullptr), 0.02) << log;
}

// The sample menu movie in a window: a click of the left mouse button (touch 0) on each of its
// two buttons runs the button's onRelease, whose trace lines (the sound native's answer and the
// localised text of "hud_0007") reach the program's log through the movie player's host.
TEST(ProgramWindow, ClicksOnTheSampleMenuButtonsRunTheirHandlers) {
    if (!Has("Xvfb") || !Has("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    kztest::TempDir dir;
    const std::string script = R"sh(
data=$3
env -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 KZF_CONSOLE=1 KZF_USER_DIR="$dir/user" \
  "$program" --data "$data" --window 240x181 -swfFile menus/sample.swf >"$dir/out.txt" 2>"$dir/err.txt" &
ppid=$!
win=$(program_window)
test -n "$win" || { echo "no window"; cat "$dir/err.txt"; exit 4; }
# A tap: held for a few frames, then let go. The first ones may come before the movie plays, so
# each button is tapped until its line appears (at most 20 times). No --sync: xdotool would wait
# for ever on a move to where the pointer already is.
tap() { # tap X Y PATTERN
  for n in $(seq 1 20); do
    xdotool mousemove --window "$win" $1 $2; sleep 0.1
    xdotool mousedown 1; sleep 0.2; xdotool mouseup 1
    for i in $(seq 1 20); do grep -q "$3" "$dir/out.txt" && return 0; sleep 0.1; done
  done
  echo "never saw: $3"; cat "$dir/out.txt"; return 1
}
tap 70 140 'btn_sound playSound' || exit 5
tap 180 140 'btn_text getString' || exit 6
kill -TERM $ppid
wait $ppid
status=$?
ppid=
test $status = 0 || { echo "program ended with $status"; cat "$dir/err.txt"; exit 7; }
cat "$dir/out.txt"
)sh";
    int status = -1;
    const std::string log = RunWithXServer(dir, script, kztest::shellQuote(KZ_CITY_DATA), &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_NE(log.find("btn_sound playSound true\n"), std::string::npos) << log;
    EXPECT_NE(log.find("btn_text getString Alert\n"), std::string::npos) << log;
    // Neither native answered undefined.
    EXPECT_EQ(log.find("undefined"), std::string::npos) << log;
}
