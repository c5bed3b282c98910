#pragma once

#include "find/find_record.h"

#include <QPoint>
#include <QWidget>

#include <optional>

class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace zembrel::main_window {

// frmFind, the small modeless window of "查找记录": the query box txtFind
// (Shift+Return or Ctrl+Return types a line break), where to look
// (optWhere_0 "程序名称", optWhere_1 "附注", optWhere_2 "程序名称和附注",
// the last chosen at start; access keys T, M and B; Tab reaches the checked
// one) and the button cmdFindNext "查找下一个". Return searches wherever the
// focus is; F3 and Shift+F3 are the main window's, which search for what
// this window holds while it is active. The window only asks; the main
// window searches.
//
// It is a tool window of the main window: always above it, never behind it,
// closed with it; Esc closes it.
class FindWindow final : public QWidget {
    Q_OBJECT

public:
    explicit FindWindow(QWidget* owner);

    // Places the window where the user last moved one while the program runs
    // (`movedTo`), else at the top right of `textPane`, clear of the list to
    // its left and of the start of the text. Either way inside the screen.
    void place(const QWidget* textPane, std::optional<QPoint> movedTo);

    // The query as typed, line breaks as LF.
    QString query() const;
    // The query box takes the focus.
    void focusQuery();
    find::SearchFields fields() const;
    // The query box's text as it stands.
    QString typed() const;
    // Puts back what a window held before: the query, all of it selected so
    // that typing replaces it, and where to look.
    void restore(const QString& typed, find::SearchFields fields);

    QPushButton* findNextButton() const { return cmdFindNext_; }

signals:
    void findNextRequested();
    // The window goes from the screen (closed, or with the main window).
    void hidden();
    // The window closes somewhere else than where place() put it: the user
    // moved it there.
    void movedByUser(QPoint to);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void tabToChecked();

    QPlainTextEdit* txtFind_;
    QRadioButton* optTitles_;
    QRadioButton* optTexts_;
    QRadioButton* optBoth_;
    QPushButton* cmdFindNext_;
    QPoint placed_;
};

// Where a find window of frame size `frame` goes by default: at the top right
// of `textPane` (screen coordinates), a small gap from its top and from its
// vertical scroll bar, leaving the start of the text free; at its bottom
// right where the pane is too narrow for that. Never left of the pane, and
// inside `screen` (when valid).
QPoint FindWindowPlace(const QRect& textPane, int scrollBarWidth, const QSize& frame,
                       const QRect& screen);

} // namespace zembrel::main_window
