// `HandSetMain`: the program block of QvHandSet. Checks the program folder
// and the settings, waits, holds the single-instance lock, creates the form
// model and loads the start-up data (again and again while the database does
// not answer), stops a gateway an earlier run left behind, starts the
// gateway (or takes the one given on the command line) and runs the message
// loop until WM_CLOSE, SIGTERM, SIGINT or SIGHUP; closing also stops the
// gateway, and a gateway that died is started again. Headless: the run list
// and the request log go to standard error and the day log. Main thread;
// call once.
#pragma once

#include <optional>

namespace backend {

class BillLibraries;
class HandSetScreen;

// `libraries` totals, settles and prints for the summary and checkout
// commands. Returns the program's exit status: 0 after a normal close; 1 when
// the service cannot run (a setting, a file, the gateway's start, another
// instance): one line on standard error and in the day log, in Chinese and
// English, names the cause. With `screen` the main form is shown when a
// person can see it; otherwise, and without a screen, the service runs
// headless.
int HandSetMain(int argc, char** argv, BillLibraries& libraries,
                HandSetScreen* screen = nullptr);

// The command line before anything is opened: "--help" (or "-h") and
// "--version" (or "-V") print the usage or the version to standard output
// and give 0; an unknown option, an argument that is no window handle (nor
// 0) or more than one argument is said in one line on standard error and
// gives 2. nullopt for a command line the service runs with (none, or one
// window argument).
std::optional<int> HandSetOption(int argc, char** argv);

}  // namespace backend
