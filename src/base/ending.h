#pragma once
// Whether the system has asked the program to end (SIGTERM). Long work on the loop's thread (a
// wait on a volume, a write of a huge preferences file) asks this between its steps and gives
// up, leaving everything as it was, so the request is answered at once instead of after it.

namespace kelvary {

// Safe to call from a signal handler.
void NoteEndingRequested();
bool EndingRequested();
// For tests that end one program and start another in the same process.
void ForgetEndingRequest();

}  // namespace kelvary
