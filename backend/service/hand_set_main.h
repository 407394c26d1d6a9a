// `HandSetMain`: the program block of QvHandSet. Reads the settings, waits,
// holds the single-instance lock, creates the form model, starts the gateway
// (or takes the one given on the command line) and runs the message loop until
// WM_CLOSE, SIGTERM or SIGINT; closing also stops the gateway. Headless: the
// run list and the request log go to standard error. Main thread; call once.
#pragma once

namespace backend {

class BillLibraries;

// `libraries` totals, settles and prints for the summary and checkout
// commands. Returns the program's exit status: 0 after a normal close and when
// another instance runs; 1 when the start failed (the reason is on standard
// error).
int HandSetMain(int argc, char** argv, BillLibraries& libraries);

}  // namespace backend
