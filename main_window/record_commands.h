#pragma once

#include "platform/services.h"

#include <functional>

namespace zembrel::main_window {

class Browsing;
struct FormControls;

// Deleting the selected record, into the trash where the library keeps one
// (the confirmation says so where it does not). Holds deleteAnswer, the answer
// of the last confirmation.
class RecordCommands {
public:
    // `deleted` runs after each deletion.
    RecordCommands(FormControls& controls, Browsing& browsing, std::function<void()> deleted);

    void deleteRecord();

    platform::MessageAnswer deleteAnswer() const { return deleteAnswer_; }

private:
    FormControls& c_;
    Browsing& browsing_;
    std::function<void()> deleted_;
    platform::MessageAnswer deleteAnswer_{}; // none until a deletion asks
};

} // namespace zembrel::main_window
