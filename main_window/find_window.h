#pragma once

#include "store/search.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace zembrel::main_window {

// frmFind, the small modeless window of "查找记录": the query box txtFind
// (Return searches, Shift+Return or Ctrl+Return types a line break), where to
// look (optWhere_0 "程序名称", optWhere_1 "附注", optWhere_2 "程序名称和附注",
// the last chosen at start; access keys T, M and B; Tab reaches the checked one) and the button
// cmdFindNext "查找下一个" (F3 in this window too). The window only asks; the main window searches.
class FindWindow final : public QWidget {
    Q_OBJECT

public:
    explicit FindWindow(QWidget* owner);

    // The query as typed, line breaks as LF.
    QString query() const;
    store::SearchFields fields() const;

    QPushButton* findNextButton() const { return cmdFindNext_; }

signals:
    void findNextRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void tabToChecked();

    QPlainTextEdit* txtFind_;
    QRadioButton* optTitles_;
    QRadioButton* optTexts_;
    QRadioButton* optBoth_;
    QPushButton* cmdFindNext_;
};

} // namespace zembrel::main_window
