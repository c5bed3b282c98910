#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace zembrel::main_window {

class Browsing;
struct FormControls;

// Adding a record through the edit mode, saving or cancelling it, and deleting
// the selected record. Holds DeleteAnswer, the answer of the last confirmation.
class RecordCommands {
public:
    RecordCommands(const std::string& databaseFile, FormControls& controls, Browsing& browsing,
                   std::function<void()> formResize);

    void enterEditMode();
    void save();
    void cancel();
    void deleteRecord();

    int deleteAnswer() const { return deleteAnswer_; }

    // The first steps of a save: the trimmed title of Text2 while both boxes
    // pass the checks; otherwise the refusal message, and nothing.
    std::optional<QString> checkedTitle();
    // The steps of a save that go back to browse mode (no reload).
    void leaveEditMode();

private:
    void switchEditCommands(bool on);
    void switchBrowseCommands(bool on);
    void showBrowsePanes();

    const std::string& databaseFile_;
    FormControls& c_;
    Browsing& browsing_;
    std::function<void()> formResize_;
    int deleteAnswer_ = 0;
};

} // namespace zembrel::main_window
