#pragma once

// How many threads are worth starting. No toolkit here: the find module uses
// it.
namespace zembrel::platform {

// The number of processors this process may run on (at least one).
int UsableProcessors();

} // namespace zembrel::platform
