#include "platform/processors.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

namespace zembrel::platform {

// The processors of the process's affinity mask (one processor group).
int UsableProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount(static_cast<unsigned long long>(process));
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

} // namespace zembrel::platform
