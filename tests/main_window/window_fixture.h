#pragma once

// The main window on a temporary record file with platform fakes, shared by the
// window's tests. Controls are found by their object names.
#include "fake_services.h"
#include "main_window/main_window.h"
#include "store/schema.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>

namespace zembrel::testing {

class WindowFixture {
public:
    // settle() for any window, also one a test makes itself.
    static bool settleWindow(const main_window::MainWindow* window) {
        if (!window)
            return true;
        // One pass of events at least: a command's first request may be
        // posted from an event of its own.
        QCoreApplication::processEvents();
        // Only a guard against a hang: a sanitizer build on a loaded machine
        // takes many seconds to store twenty megabytes.
        return QTest::qWaitFor([window] { return window->libraryIdle(); }, 180000);
    }

protected:
    // A fresh folder for the record file, and the fakes; call from init().
    void setUpWindowFixture() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        path_ = dir_->filePath(QString::fromUtf8(store::kFileName)).toStdString();
        fakes_ = std::make_unique<FakeServices>();
    }
    // Call from cleanup().
    void tearDownWindowFixture() {
        w_.reset();
        fakes_.reset();
        dir_.reset();
    }

    // Loads the window on the record file and shows it (maximised when asked);
    // true once it is active.
    bool openWindow(bool maximised = false) {
        w_ = std::make_unique<main_window::MainWindow>(path_);
        w_->load();
        if (maximised)
            w_->showMaximized();
        else
            w_->show();
        w_->activateWindow();
        return QTest::qWaitForWindowActive(w_.get()) && settle();
    }

    // Lets the window's library work end: every request answered (and what
    // the answers started), every title listed. False after three minutes.
    bool settle() const { return settleWindow(w_.get()); }

    template <typename T> T* find(const QString& name) const {
        T* widget = w_->findChild<T*>(name);
        if (!widget)
            qWarning() << "no control" << name;
        return widget;
    }
    QListView* list() const { return find<QListView>("List1"); }
    QPlainTextEdit* text1() const { return find<QPlainTextEdit>("Text1"); }
    QLineEdit* text2() const { return find<QLineEdit>("Text2"); }
    QPlainTextEdit* text3() const { return find<QPlainTextEdit>("Text3"); }
    QAction* action(const QString& name) const { return find<QAction>(name); }
    // Clicks a toolbar button and lets the command's library work end.
    void click(const char* name) {
        find<QToolButton>(QString::fromLatin1(name))->click();
        QVERIFY2(settle(), "the window's library work did not end");
    }
    // Runs a toolbar button or a menu command by its object name and lets
    // its library work end.
    void trigger(const QString& name) {
        if (auto* button = w_->findChild<QToolButton*>(name))
            button->click();
        else
            action(name)->trigger();
        QVERIFY2(settle(), "the window's library work did not end");
    }

    // ListIndex as the user sees it: the selected row, -1 for none.
    int listIndex() const {
        const QModelIndexList rows = list()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    // Selects a row as the user's click does, and waits for its text.
    void select(int row) {
        selectNoWait(row);
        QVERIFY2(settle(), "the window's library work did not end");
    }
    // The same click, not waiting for the library.
    void selectNoWait(int row) {
        list()->selectionModel()->setCurrentIndex(list()->model()->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect);
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::string path_;
    std::unique_ptr<FakeServices> fakes_;
    std::unique_ptr<main_window::MainWindow> w_;
};

} // namespace zembrel::testing
