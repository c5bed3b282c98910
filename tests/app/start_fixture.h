#pragma once

#include "app/application.h"
#include "fake_services.h"
#include "temp_folder.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <memory>

// What every start-up test begins with: the platform's fakes, an empty program
// folder and a fresh unhandled-error report; and what it ends with: no window
// left for the next test.
class StartFixture {
protected:
    std::unique_ptr<zembrel::testing::FakeServices> fakes_;
    std::unique_ptr<TempFolder> folder_;

    void beginStart() {
        fakes_ = std::make_unique<zembrel::testing::FakeServices>();
        folder_ = std::make_unique<TempFolder>();
        QVERIFY(folder_->isValid());
        zembrel::app::resetUnhandledErrorReport();
    }
    void endStart() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->parentWidget())
                delete w;
        // The check of the file beside start-up ends before its folder goes.
        folder_.reset();
        fakes_.reset();
    }
};
