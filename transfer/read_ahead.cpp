#include "transfer/read_ahead.h"

#include "store/input_file.h"

#include "platform/file_calls.h"

namespace zembrel::transfer {

void StartReading(const std::filesystem::path& path) {
    // Only a regular file is opened.
    const store::InputFile file(path);
    if (!file.isOpen())
        return;
    // Starts the reading of the whole file without waiting for it; the pages
    // stay in the cache after the descriptor is closed.
    platform::AdviseWillRead(file.descriptor());
}

} // namespace zembrel::transfer
