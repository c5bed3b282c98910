#include "transfer/read_ahead.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zembrel::transfer {

void StartReading(const std::filesystem::path& path) {
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    // Starts the reading of the whole file without waiting for it; the pages
    // stay in the cache after the descriptor is closed.
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
#else
    (void)path;
#endif
}

} // namespace zembrel::transfer
