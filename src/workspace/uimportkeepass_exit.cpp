// Ending the process while a KDBX worker still derives a key.
//
// exit() destroys the libraries' static objects, among them the crypto library's locked memory pool in
// which the worker's key schedule lives; a worker still running then would crash the process on its way
// out. So the process ends at once, keeping its exit status, when exit() starts while a worker runs.
//
// The handler must run before every static destructor, also those of objects the worker made itself
// after it started. Thread-local objects of the thread that calls exit() are destroyed before any
// static object: a thread-local watch of the thread that starts the workers (the GUI thread, which is
// the one that ends the program) registers the handler at that moment, which makes it the first
// exit handler to run. A handler registered when each worker starts covers an exit() called from
// another thread.
#include "workspace/uimportkeepass_open.h"

#include <cstdio>
#include <cstdlib>

namespace {

void endNowIfWorkersRun(int status) {
    if (TKdbxOpenJob::RunningCount() == 0) return;
    std::fflush(nullptr);
    std::_Exit(status);
}

#if defined(__GLIBC__)
// glibc hands its exit handlers the status given to exit(), and runs handlers registered while exit()
// is under way, newest first.
void onExit(int status, void*) {
    endNowIfWorkersRun(status);
}
void registerHandler() {
    on_exit(onExit, nullptr);
}
#else
void registerHandler() {
    std::atexit([] { endNowIfWorkersRun(EXIT_SUCCESS); });
}
#endif

struct TExitWatch {
    ~TExitWatch() {
        if (TKdbxOpenJob::RunningCount() == 0) return;
#if defined(__GLIBC__)
        registerHandler();
#else
        endNowIfWorkersRun(EXIT_SUCCESS);
#endif
    }
};

} // namespace

void InstallKdbxWorkerExitGuard() {
    thread_local TExitWatch watch;
    (void)watch;
    registerHandler();
}
