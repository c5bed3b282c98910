#pragma once

#include "store/session.h"
#include "store/store_error.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

class QAction;

namespace zembrel::main_window {

class Browsing;
struct FormControls;

// The edit mode, and the one owner of its state: the title box titleBox and the
// text box textBox in place of the list and the text pane, with Save and Cancel
// on and the browsing commands off. It is entered for a new record (增加,
// addAction) or for the selected record ("修改记录", MNUXG, Ctrl+R, right after
// addAction and enabled exactly when it is). Save stores a new record at the end,
// or replaces the edited record's fields in place, keeping its identity and
// its place.
//
// A save that the library refuses (an engine error: a read-only or full disk,
// a lock held too long, a file gone) says so, stores nothing and stays in the
// edit mode with both boxes as typed, so the user can try again or go back.
// While a save is on its way the boxes are read-only and Save and Cancel off.
// Screen readers hear the mode with the title box, find it in the window's
// description, and are told "已保存" after a save, with the focus on the
// list.
class EditMode final : public QObject {
    Q_OBJECT

public:
    EditMode(FormControls& controls, Browsing& browsing, std::function<void()> formResize,
             QObject* parent);

    QAction* editAction() const { return editAction_; }

    // True while the edit mode is shown.
    bool shown() const { return mode_ != Mode::Browse; }
    // True while it holds a record being edited (not a new one).
    bool editingRecord() const { return mode_ == Mode::Record; }

    // 增加: the edit mode with empty boxes.
    void enterNew();
    // MNUXG_Click: the edit mode with the selected record's fields.
    void enterRecord();
    // Save: stores the boxes, or says why not.
    void save();
    // Cancel: back to browse mode, storing nothing.
    void cancel();

    // What the boxes hold while the edit mode is shown and they differ from
    // what they were entered with (the text typed and not yet stored).
    struct Boxes {
        QString title;
        QString text;
    };
    std::optional<Boxes> unsavedBoxes() const;

signals:
    // A save is about to be tried with what the boxes hold.
    void saving();
    // The edit mode was left: saved or given up.
    void left();

private:
    enum class Mode { Browse, New, Record };

    void describe(Mode mode);
    void show();
    void leave();
    void switchEditCommands(bool on);
    void switchBrowseCommands(bool on);
    // The trimmed one-line title of titleBox while both boxes pass the checks;
    // otherwise the refusal message, and nothing.
    std::optional<QString> checkedTitle();
    // The text to store: the text as read while the box still shows exactly
    // what was loaded, otherwise the box's text with CR LF line breaks.
    std::string storedText() const;
    void saveNew(const std::string& title, const std::string& text);
    void saveRecord(const std::string& title, const std::string& text);
    void showRecord(std::int64_t rowid, const store::StoredRecord& stored);
    void holdBoxes(bool held);
    void refuseFailedSave(const std::exception_ptr& failure);

    FormControls& c_;
    Browsing& browsing_;
    std::function<void()> formResize_;
    QAction* editAction_;
    Mode mode_ = Mode::Browse;
    // A save was posted and has not answered.
    bool saving_ = false;
    std::int64_t rowid_ = 0;
    store::StoredRecord read_;
    // What the boxes showed when the edit mode was entered.
    QString enteredTitle_;
    QString enteredText_;
};

} // namespace zembrel::main_window
