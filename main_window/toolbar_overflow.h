#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QToolButton;
class QWidget;

namespace zembrel::main_window {

// The toolbar's buttons stand at fixed places; a window narrower than the
// row (the least width leaves the last ones out) gets a button at the
// visible right end whose menu holds the buttons that no longer fit, so that
// every command stays in reach of the mouse. The menu's entries run the
// buttons themselves and are enabled as they are. The button lies on
// `client`, above the toolbar.
class ToolbarOverflow : public QObject {
    Q_OBJECT

public:
    // `buttons` are children of `toolbar`, left to right; `client` is what
    // the window shows of it.
    ToolbarOverflow(QWidget* toolbar, QList<QToolButton*> buttons, QWidget* client);

    // The buttons that are in the menu now, left to right.
    QList<QToolButton*> moved() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QWidget* toolbar_;
    QWidget* client_;
    QList<QToolButton*> buttons_;
    QToolButton* more_ = nullptr;
};

} // namespace zembrel::main_window
