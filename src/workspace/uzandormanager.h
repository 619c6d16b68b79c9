#pragma once
// The program's run: start-up after the GUI application exists, the window loop between the vault
// start form and the main window, and the shutdown order. The entry (src/app/main.cpp) only makes
// the application and calls RunZandorManager.

// Start form, then (with a vault open) the main window, again and again until the start form is
// left without a vault. Leaving a main window always closes its vault. An exception raised outside
// the windows' own event handling leaves the loop (the vault closed, the main window freed).
void RunWindowLoop();

// Creates the application object, shows the splash, runs its start-up step, applies the interface
// language, registers the help, runs the window loop (showing an exception that escapes it in the
// error report) and frees the application object. Returns the program's exit code.
int RunZandorManager();
