#include "main_window/find_window.h"

#include "dialogs/accessible_role.h"
#include "main_window/focus_ring.h"
#include "main_window/text_search.h"

#include <QAbstractScrollArea>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace zembrel::main_window {

namespace {

// How far outside a choice its focus ring stands.
constexpr int kChoiceRingOutset = 3;

// A choice with its access key ("程序名称(&T)" shows "程序名称(T)", Alt+T
// checks it); screen readers read the caption alone and the key apart.
QRadioButton* option(QWidget* parent, const char* name, const QString& caption, char key) {
    auto* button =
        new QRadioButton(caption + QStringLiteral("(&%1)").arg(QLatin1Char(key)), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(caption);
    return button;
}

} // namespace

FindWindow::FindWindow(QWidget* owner) : QWidget(owner, Qt::Tool) {
    setObjectName(QStringLiteral("frmFind"));
    dialogs::SetAccessibleRole(this, QAccessible::Dialog);
    setWindowTitle(QStringLiteral("查找记录"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* label = new QLabel(QStringLiteral("查找内容："), this);
    label->setObjectName(QStringLiteral("lblFind"));
    txtFind_ = new QPlainTextEdit(this);
    txtFind_->setObjectName(QStringLiteral("txtFind"));
    txtFind_->setAccessibleName(QStringLiteral("查找内容"));
    txtFind_->setTabChangesFocus(true);
    txtFind_->setFixedHeight(txtFind_->fontMetrics().lineSpacing() * 3 + 12);
    txtFind_->installEventFilter(this);
    label->setBuddy(txtFind_);

    auto* where = new QGroupBox(QStringLiteral("查找范围"), this);
    where->setObjectName(QStringLiteral("fraWhere"));
    optTitles_ = option(where, "optWhere_0", QStringLiteral("程序名称"), 'T');
    optTexts_ = option(where, "optWhere_1", QStringLiteral("附注"), 'M');
    optBoth_ = option(where, "optWhere_2", QStringLiteral("程序名称和附注"), 'B');
    optBoth_->setChecked(true);
    for (QRadioButton* choice : {optTitles_, optTexts_, optBoth_}) {
        connect(choice, &QRadioButton::toggled, this, &FindWindow::tabToChecked);
        choice->installEventFilter(this);
        // Round the caption, clear of its letters.
        AddFocusRing(choice, kChoiceRingOutset);
    }
    tabToChecked();
    auto* whereLayout = new QHBoxLayout(where);
    whereLayout->addWidget(optTitles_);
    whereLayout->addWidget(optTexts_);
    whereLayout->addWidget(optBoth_);

    cmdFindNext_ = new QPushButton(QStringLiteral("查找下一个"), this);
    cmdFindNext_->setObjectName(QStringLiteral("cmdFindNext"));
    cmdFindNext_->setDefault(true);
    AddFocusRing(txtFind_);
    AddFocusRing(cmdFindNext_);
    connect(cmdFindNext_, &QPushButton::clicked, this, &FindWindow::findNextRequested);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(txtFind_);
    layout->addWidget(where);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdFindNext_);
    layout->addLayout(buttons);
    resize(sizeHint().expandedTo(QSize(360, 0)));
    txtFind_->setFocus();
}

QPoint FindWindowPlace(const QRect& textPane, int scrollBarWidth, const QSize& frame,
                       const QRect& screen) {
    constexpr int kGap = 8;
    // The start of the text: the first characters of its first lines.
    constexpr int kStart = 120;
    // QRect::right() is the last pixel inside, hence the + 1. With a pane at left 300, top 100,
    // 600 wide and 400 high, a scroll bar of 16 and a frame of 380 by 220, x is 899 - 16 - 8 - 380
    // + 1 = 496. That is past 300 + 120, so the window stays at the top, with y = 108.
    int x = textPane.right() - scrollBarWidth - kGap - frame.width() + 1;
    int y = textPane.top() + kGap;
    // A pane too narrow for both: the bottom right, clear of the start.
    if (x < textPane.left() + kStart)
        y = textPane.bottom() - kGap - frame.height() + 1;
    if (screen.isValid()) {
        x = std::min(x, screen.right() - frame.width() + 1);
        y = std::min(y, screen.bottom() - frame.height() + 1);
    }
    // In a pane 400 wide, the same numbers give x = 296, which is below 420: y becomes 499 - 8 -
    // 220 + 1 = 272, and x is raised here to the pane's left edge, 300.
    x = std::max(x, textPane.left());
    // The left and top limits come last, so a window larger than the screen keeps its top left
    // corner in view.
    if (screen.isValid()) {
        x = std::max(x, screen.left());
        y = std::max(y, screen.top());
    }
    return {x, y};
}

void FindWindow::place(const QWidget* textPane, std::optional<QPoint> movedTo) {
    const QScreen* screen = textPane->screen();
    // The screen is the text pane's, so a position remembered from another monitor is brought back
    // to the one the pane is on.
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QSize frame = frameGeometry().size();
    QPoint at;
    if (movedTo) {
        at = *movedTo;
        if (area.isValid()) {
            // std::clamp is undefined when its upper bound is below its lower one. The inner max
            // prevents that for a frame wider than the screen, which then goes to the left edge;
            // the line for y does the same.
            at.setX(std::clamp(at.x(), area.left(),
                               std::max(area.left(), area.right() - frame.width() + 1)));
            at.setY(std::clamp(at.y(), area.top(),
                               std::max(area.top(), area.bottom() - frame.height() + 1)));
        }
    } else {
        const QRect pane(textPane->mapToGlobal(QPoint(0, 0)), textPane->size());
        // Stays 0 for a widget that does not scroll or whose bar is hidden, so no room is left for
        // a bar that is not there.
        int scrollBar = 0;
        if (const auto* box = qobject_cast<const QAbstractScrollArea*>(textPane);
            box && box->verticalScrollBar()->isVisible())
            scrollBar = box->verticalScrollBar()->width();
        at = FindWindowPlace(pane, scrollBar, frame, area);
    }
    move(at);
    placed_ = at;
}

void FindWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit hidden();
    // A window manager may shift a window by a pixel or two as it frames it.
    if (!event->spontaneous() && (pos() - placed_).manhattanLength() > 4)
        emit movedByUser(pos());
}

QString FindWindow::query() const {
    return NormalizeQuery(txtFind_->toPlainText());
}

QString FindWindow::typed() const {
    return txtFind_->toPlainText();
}

void FindWindow::restore(const QString& typed, find::SearchFields fields) {
    txtFind_->setPlainText(typed);
    txtFind_->selectAll();
    QRadioButton* chosen = fields == find::SearchFields::Titles  ? optTitles_
                           : fields == find::SearchFields::Texts ? optTexts_
                                                                 : optBoth_;
    chosen->setChecked(true);
    tabToChecked();
}

find::SearchFields FindWindow::fields() const {
    if (optTitles_->isChecked())
        return find::SearchFields::Titles;
    if (optTexts_->isChecked())
        return find::SearchFields::Texts;
    return find::SearchFields::Both;
}

void FindWindow::focusQuery() {
    txtFind_->setFocus(Qt::OtherFocusReason);
}

void FindWindow::keyPressEvent(QKeyEvent* event) {
    // Esc closes the window, as in any small dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // Return searches from any control that leaves it unused (a choice).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (cmdFindNext_->isEnabled())
            cmdFindNext_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// As in any radio group, Tab stops at the checked choice only; the arrows
// move among the choices and check the one they reach (eventFilter). (A
// choice that takes the focus makes itself the group's stop, which leaving it
// undoes.)
void FindWindow::tabToChecked() {
    // ClickFocus keeps the unchecked choices within reach of the mouse while Tab passes them by.
    for (QRadioButton* choice : {optTitles_, optTexts_, optBoth_})
        choice->setFocusPolicy(choice->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

bool FindWindow::eventFilter(QObject* watched, QEvent* event) {
    const QList<QRadioButton*> choices{optTitles_, optTexts_, optBoth_};
    const auto at = choices.indexOf(qobject_cast<QRadioButton*>(watched));
    if (at >= 0 && event->type() == QEvent::FocusOut)
        tabToChecked();
    if (at >= 0 && event->type() == QEvent::KeyPress) {
        // Up and Left go to the choice before, Down and Right to the one after,
        // round the group, whatever the choices' places.
        const auto* key = static_cast<QKeyEvent*>(event);
        int step = 0;
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Left)
            step = -1;
        else if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Right)
            step = 1;
        // Arrows on the numeric keypad carry KeypadModifier, so it is masked out; with Shift, Ctrl
        // or Alt the key goes on to the button.
        if (step != 0 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Adding the size keeps the remainder from going negative: from choice 0, Up gives (0
            // - 1 + 3) % 3 = 2; from choice 2, Down gives (2 + 1 + 3) % 3 = 0.
            QRadioButton* next = choices[(at + step + choices.size()) % choices.size()];
            next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            // Checks the choice, and its toggled signal runs tabToChecked with the new state.
            next->click();
            return true;
        }
    }
    if (watched == txtFind_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The event is consumed in each of these cases, so the line break has to be inserted
            // by hand, and a plain Return types nothing even while the button is disabled.
            if (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
                txtFind_->insertPlainText(QStringLiteral("\n"));
            } else if (cmdFindNext_->isEnabled()) {
                cmdFindNext_->click();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zembrel::main_window
