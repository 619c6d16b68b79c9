#pragma once
// The program's process and run: the GUI application and the seams around the run, start-up, the
// window loop between the vault start form and the main window, and the shutdown order. The entry
// (src/app/main.cpp) only calls RunZandorManagerProcess with RunZandorManager.
#include <functional>

// Start form, then (with a vault open) the main window, again and again until the start form is
// left without a vault. Leaving a main window always closes its vault. An exception raised outside
// the windows' own event handling leaves the loop (the vault closed, the main window freed).
void RunWindowLoop();

// The start-up steps before the loop: the application object, the application icon, the splash,
// the application object's start-up (error report, clipboard guard), the interface language and
// the F1 help.
void StartZandorManager();
// The steps after the loop: the splash hidden, the application object freed (after a control-file
// load still running).
void FinishZandorManager();

// StartZandorManager, RunWindowLoop and FinishZandorManager; an exception that escapes is shown in
// the error report and ends the program. Returns the program's exit code.
int RunZandorManager();

// The whole process around a run (RunZandorManager for the program): the program's identity, the
// GUI application, the prompt seam and the restart hooks; after the run the clipboard guard and the
// vault are closed, then the application. Returns the run's exit code (the process may end with it
// at once when the end is held up by something of the libraries that never finishes).
int RunZandorManagerProcess(int argc, char** argv, const std::function<int()>& run);
