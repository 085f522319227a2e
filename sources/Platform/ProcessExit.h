#pragma once
// Ending the program from inside the game (a frame, any thread): through the shell's orderly
// stop, so that the frames stop and the other threads, the application and the views are
// released before the process ends with the status. Tests put a handler of their own.
namespace ProcessExit {

void Quit(int status);
// Replaces what Quit does; null restores the shell's stop.
void SetHandler(void (*handler)(int status));

} // namespace ProcessExit
