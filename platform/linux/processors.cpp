/*
 * Counts the processors in this process's affinity mask, falling back to the hardware's count.
 */
#include "platform/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace zembrel::platform {

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    // hardware_concurrency() may return 0 when the count is unknown.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace zembrel::platform
