#pragma once

#include <string>

class QWidget;

namespace zembrel::main_window {

struct FormControls;

// Filling the title list, the selection and the previous and next steps. Holds
// RecordCount, the number of titles after the last reload.
class Browsing {
public:
    Browsing(const std::string& databaseFile, FormControls& controls, QWidget* window);

    void Form_Load();
    void List1_Click();
    void previousStep();
    void nextStep();

    // Empties the list, lists every title again and writes the count caption.
    void reloadTitles();
    // Shows the selected record's text in Text1; leaves it when there is none.
    void ViewMemo();
    // Selects the first seed record; leaves the selection when there is none.
    void ViewGY();

    int recordCount() const { return recordCount_; }

private:
    void loadTitles();

    const std::string& databaseFile_;
    FormControls& c_;
    QWidget* window_;
    int recordCount_ = 0;
};

} // namespace zembrel::main_window
