// libFuzzer target for the KDBX reader; see fuzz_kdbx_modes.h for what the input means.
#include "fuzz_kdbx_modes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunKdbxFuzzInput(data, size);
}
