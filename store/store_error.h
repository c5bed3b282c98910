#pragma once

#include <stdexcept>
#include <string>

namespace zembrel::store {

// A failure of the database engine: carries the engine's error number and its
// text. The store never reports anything itself; the window layer shows it.
class StoreError : public std::runtime_error {
public:
    StoreError(int code, std::string text)
        : std::runtime_error(std::to_string(code) + ": " + text), code_(code),
          text_(std::move(text)) {}

    int code() const noexcept { return code_; }
    const std::string& text() const noexcept { return text_; }

private:
    int code_;
    std::string text_;
};

// A write or a restore that the store refuses because of what another tool
// put in the file: it would change more than the records it names (a trigger
// of another program, a view in the record table's place, a table of another
// shape), or put such a file in place. Nothing was written. The number is the
// engine's SQLITE_AUTH; the text is the user's message, in Chinese, naming
// the object found.
class Refused : public StoreError {
public:
    static constexpr int kCode = 23; // SQLITE_AUTH

    explicit Refused(std::string text) : StoreError(kCode, std::move(text)) {}
};

// A write whose outcome cannot be learned: its request to store the change
// was sent, its answer was lost, and the library could not be asked
// afterwards. The change may be in the library or not, so the window says
// exactly that, never that it was lost. A write tells its outcome by how it
// ends: it returns when the change was stored; it throws OutcomeUnknown when
// nobody can tell; any other StoreError means that nothing of it was stored.
// Catch this before StoreError.
class OutcomeUnknown : public StoreError {
public:
    using StoreError::StoreError;
};

// A record the store refuses before anything is written (a title that is too
// long). Nothing in the file has changed when this is thrown.
class InvalidRecord : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

} // namespace zembrel::store
