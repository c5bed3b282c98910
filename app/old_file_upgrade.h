#pragma once

#include <string>

namespace zembrel::app {

// Start-up's offer for a record file that the program kept on Windows (a Jet 3
// or Jet 4 database; see upgrade/upgrade.h). Any other file, or none, returns
// true at once and changes nothing.
//
// For an old file it asks (Yes/No, Yes the default) whether to upgrade it now,
// naming the name the old file will keep. No ends the program and touches
// nothing. Yes runs the upgrade on a thread of its own behind a progress
// window with a cancel button, the window thread painting meanwhile, then says
// how many records were upgraded and where the old file is now; start-up then
// goes on with the new file. A cancel or a failure says so (the old file is as
// it was) and ends the program. Only the first copy on the file gets here.
//
// Returns false when the program is to end; the process has then been asked
// to end (services().process).
bool OfferOldFileUpgrade(const std::string& recordFile);

} // namespace zembrel::app
