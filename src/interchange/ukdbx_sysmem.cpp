// Physical memory of the machine, the one platform query of the KDBX reader.
#include "interchange/ukdbxcrypto.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

quint64 KdbxPhysicalMemoryBytes() {
#ifdef _WIN32
    MEMORYSTATUSEX st{};
    st.dwLength = sizeof st;
    return GlobalMemoryStatusEx(&st) ? static_cast<quint64>(st.ullTotalPhys) : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? static_cast<quint64>(pages) * static_cast<quint64>(pageSize) : 0;
#endif
}
