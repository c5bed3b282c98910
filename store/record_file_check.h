#pragma once

#include "store/store_error.h"

#include <optional>
#include <string>

// The check of an existing record file before this process writes into it.
// CheckRecordFile reads the whole file, which takes seconds for a large
// library, so start-up runs it on a thread of its own beside the window. Until
// it has passed, no write of this process touches the file: every write
// operation of the store first waits for it, and fails with its error when it
// found the file damaged. Reads go on meanwhile; they change nothing.
namespace zembrel::store {

// Starts CheckRecordFile(path) in the background. A check started earlier is
// waited for and forgotten first.
void StartRecordFileCheck(const std::string& path);

// Waits for the check started last, if any; throws its StoreError when it
// found the file unfit. Returns at once when no check was started.
void AwaitRecordFileCheck();

// Waits for a running check and forgets it and its result, as if none had been
// started (between record files that are not the program's, as in tests).
void ForgetRecordFileCheck();

// Without waiting: true once no check is running any more.
bool RecordFileCheckFinished();

// Without waiting: the error of a finished check that failed.
std::optional<StoreError> RecordFileCheckFailure();

} // namespace zembrel::store
