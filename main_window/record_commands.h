#pragma once

namespace zembrel::main_window {

class Browsing;
struct FormControls;

// Deleting the selected record. Holds DeleteAnswer, the answer of the last
// confirmation.
class RecordCommands {
public:
    RecordCommands(FormControls& controls, Browsing& browsing);

    void deleteRecord();

    int deleteAnswer() const { return deleteAnswer_; }

private:
    FormControls& c_;
    Browsing& browsing_;
    int deleteAnswer_ = 0;
};

} // namespace zembrel::main_window
