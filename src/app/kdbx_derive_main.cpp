// The helper that derives the key of a KeePass file for the import, in a process of its own that the
// program can stop (see interchange/ukdbx_derive.h). It reads its request on standard input.
#include "interchange/ukdbx_derive.h"

int main() {
    return KdbxDeriveHelperMain();
}
