#pragma once

#include "main_window/version_compare.h"
#include "store/session.h"

#include <QDialog>

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QTreeView;

namespace zembrel::main_window {

// frmHistory, "历史版本": the versions of one record, newest first
// (lstVersions: when each was saved, by whom on a server, its length and
// its first line); the chosen one whole (txtVersion, tab "全文") and
// compared with the record's current text (txtCompare, tab "与当前文本比较":
// lines only the version holds begin with "－", lines only the current text
// holds with "＋", each also marked by colour); cmdRestoreVersion
// "恢复此版本" saves the chosen version as the current text, cmdClose "关闭"
// closes. lblEmpty says why there is nothing to list: a record without
// versions yet, or a library that keeps none. The window only shows and asks;
// HistoryCommands reads and writes.
class HistoryWindow final : public QDialog {
    Q_OBJECT

public:
    explicit HistoryWindow(QWidget* owner);

    // The record's title and its versions; `keeps` is false where the
    // library keeps no history.
    void setVersions(const std::string& title, bool keeps,
                     const std::vector<store::RecordVersion>& versions);
    // The chosen version's whole text and its comparison with the current.
    void showVersion(std::int64_t id, const store::StoredRecord& version,
                     const std::vector<ComparedLine>& compared);
    std::optional<std::int64_t> chosen() const;
    // Whether a version may be saved now (the main window browses).
    void setRestoreAllowed(bool allowed);

signals:
    void versionChosen(std::int64_t id);
    void restoreRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void choiceChanged();
    void updateButtons();

    class Versions;
    Versions* versions_;
    QLabel* lblRecord_;
    QTreeView* lstVersions_;
    QLabel* lblEmpty_;
    QTabWidget* tabs_;
    QPlainTextEdit* txtVersion_;
    QTextEdit* txtCompare_;
    QPushButton* cmdRestoreVersion_;
    std::optional<std::int64_t> shown_;
    bool restoreAllowed_ = true;
};

} // namespace zembrel::main_window
