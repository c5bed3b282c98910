#pragma once

#include <QObject>

#include <cstdint>
#include <string>

class QAction;

namespace zembrel::main_window {

class Browsing;
class RecordCommands;
struct FormControls;

// Editing the selected record in place: "修改记录" (MNUXG, Ctrl+R) enters the
// edit mode of "增加记录" with the record's title and text in the boxes; Save
// then replaces that record's fields, keeping its identity and its place.
// The item sits right after MNUZJ and is enabled exactly when MNUZJ is.
class EditInPlace final : public QObject {
    Q_OBJECT

public:
    EditInPlace(const std::string& databaseFile, FormControls& controls, Browsing& browsing,
                RecordCommands& records, QObject* parent);

    QAction* action() const { return MNUXG_; }

    // True while the edit mode holds a record being edited (not a new one).
    bool active() const { return active_; }

    // MNUXG_Click.
    void begin();
    // Save while active: stores the boxes into the record, or says why not.
    void save();
    // Cancel: forgets the record; the edit mode itself is left by the caller.
    void cancel() { active_ = false; }

private:
    const std::string& databaseFile_;
    FormControls& c_;
    Browsing& browsing_;
    RecordCommands& records_;
    QAction* MNUXG_;
    bool active_ = false;
    std::int64_t rowid_ = 0;
    std::string readTitle_;
    std::string readText_;
};

} // namespace zembrel::main_window
