#pragma once
// The main thread's run loop as the game's platform layer uses it: work performed on the main
// thread (at once when already there, else queued, optionally waiting for it), and running
// the loop for a while the way the movie player's synchronous playback does.
#include <functional>

namespace kzf {
class RunLoop;
} // namespace kzf

namespace MainRunLoop {

// Makes loop the main run loop and the calling thread the main thread (the delegate does it
// as the application finishes launching). Null detaches.
void Attach(kzf::RunLoop* loop);
// Detaches loop when it is the attached one.
void Detach(kzf::RunLoop* loop);
kzf::RunLoop* Get();
bool IsMainThread();

// Runs work on the main thread: at once on the main thread or without an attached loop;
// otherwise queued, and with wait the caller blocks until it has run, or until the loop is
// told to stop (the work may then never run).
void Perform(std::function<void()> work, bool wait);

// Handles the loop's sources for the given time in slices of at most 0.1 s (main thread).
// Returns false at once when the loop is stopping, or when there is no loop to run.
bool RunFor(double seconds);

} // namespace MainRunLoop
