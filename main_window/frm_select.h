#pragma once

#include <QMainWindow>

#include <string>

namespace zembrel::main_window {

// The main window.
class FrmSelect : public QMainWindow {
    Q_OBJECT

public:
    // Builds every control in its initial state (browse mode, Save and Cancel
    // off). Reads nothing from the record file: that is Form_Load's work.
    explicit FrmSelect(std::string databaseFile, QWidget* parent = nullptr);
    ~FrmSelect() override;

    // The load handler: runs to its end before the window is first shown. Fills
    // the title list, writes the caption, re-adds a missing seed record and
    // selects it. Store failures propagate as store::StoreError.
    void Form_Load();

protected:
    // Form_Unload: closing the window by any means ends the whole process.
    void closeEvent(QCloseEvent* event) override;

private:
    std::string databaseFile_;
};

} // namespace zembrel::main_window
