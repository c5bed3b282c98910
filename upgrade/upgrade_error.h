#pragma once

#include <stdexcept>
#include <string>

namespace zembrel::upgrade {

// What stopped an upgrade. Whatever it was, the old file is as it was.
enum class Failure {
    NotJet,     // the file is not a Jet 3 or Jet 4 database
    Unreadable, // the file cannot be opened or its catalog read
    NoTable,    // no table Zembrel
    NoFields,   // the table lacks the title or the text field
    Damaged,    // the file's pages contradict each other
    Write,      // the new record file could not be written
    Verify,     // the new record file does not hold what was read
    Rename,     // the files could not be put in place
    Cancelled,  // the user cancelled
};

class UpgradeError : public std::runtime_error {
public:
    UpgradeError(Failure failure, const std::string& detail)
        : std::runtime_error(detail), failure_(failure), detail_(detail) {}

    Failure failure() const noexcept { return failure_; }
    // What exactly failed, in the words of the engine or the reader (English).
    const std::string& detail() const noexcept { return detail_; }

private:
    Failure failure_;
    std::string detail_;
};

} // namespace zembrel::upgrade
