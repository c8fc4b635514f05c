#pragma once

namespace kvz::app {

// What a termination signal (SIGTERM, SIGINT, SIGHUP) does: monitoring stops whatever happens,
// and the caller ends the program with the exit code returned.
// - Before the window exists, only the final error box of a failed start can be open: 1.
// - Otherwise the stop line is written unless it was already: 0. When it cannot be written the
//   failure goes to standard error, not to a box (a signal is not a question the user can
//   refuse, and a box would only keep the program from ending): 1.
int stopOnTerminationSignal();

}  // namespace kvz::app
