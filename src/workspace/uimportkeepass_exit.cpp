// Ending the process while a KDBX worker still derives a key. exit() runs its handlers in the reverse
// order of their registration, static destructors included; a handler registered when a worker starts
// therefore runs before the destructors of every library object that existed then (the crypto
// library's locked memory pool among them, which the worker's key schedule lives in). When a worker
// is still running at that point the process ends there, keeping the exit status, instead of pulling
// the memory from under the worker.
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
void onExit(int status, void*) {
    endNowIfWorkersRun(status);
}
#endif

} // namespace

void InstallKdbxWorkerExitGuard() {
#if defined(__GLIBC__)
    // glibc hands the handler the status given to exit().
    on_exit(onExit, nullptr);
#else
    std::atexit([] { endNowIfWorkersRun(EXIT_SUCCESS); });
#endif
}
