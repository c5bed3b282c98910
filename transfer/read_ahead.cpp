#include "transfer/read_ahead.h"

#include <fcntl.h>
#include <unistd.h>

namespace zembrel::transfer {

void StartReading(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    // Starts the reading of the whole file without waiting for it; the pages
    // stay in the cache after the descriptor is closed.
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
}

} // namespace zembrel::transfer
