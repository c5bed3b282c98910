/*
 * Replaces the program's file dialogs for as long as the object lives, so that code asking for a
 * file runs without a user. Both kinds of question go through one private function, which records
 * the question and then takes the next scripted answer.
 */
#pragma once

#include "platform/file_dialogs.h"

#include <QList>
#include <QString>

#include <deque>
#include <optional>

namespace zembrel::testing {

// File dialogs that answer from a script (nothing: the user cancelled) and
// record what they were asked. Installed for their lifetime.
class FakeFileDialogs final : public platform::FileDialogs {
public:
    // Fakes that overlap must be destroyed in reverse order, since each puts back the dialogs it
    // found.
    FakeFileDialogs() : previous_(platform::setFileDialogs(this)) {}
    ~FakeFileDialogs() override { platform::setFileDialogs(previous_); }
    FakeFileDialogs(const FakeFileDialogs&) = delete;
    FakeFileDialogs& operator=(const FakeFileDialogs&) = delete;

    struct Asked {
        bool target = false;
        QString caption;
        QList<platform::FileFilter> filters;
        platform::FileDialogStart start;
    };

    std::optional<platform::FileChoice>
    chooseTarget(QWidget*, const QString& caption, const QList<platform::FileFilter>& filters,
                 const platform::FileDialogStart& start) override {
        return answer({true, caption, filters, start});
    }
    std::optional<platform::FileChoice>
    chooseSource(QWidget*, const QString& caption, const QList<platform::FileFilter>& filters,
                 const platform::FileDialogStart& start) override {
        return answer({false, caption, filters, start});
    }

    std::deque<std::optional<platform::FileChoice>> answers;
    QList<Asked> asked;

private:
    // The question is recorded even when the script has run out, which counts as a cancelled
    // dialog. Answers are used up in order, whichever kind of dialog asks.
    std::optional<platform::FileChoice> answer(Asked question) {
        asked.append(std::move(question));
        if (answers.empty())
            return std::nullopt;
        auto next = answers.front();
        answers.pop_front();
        return next;
    }

    platform::FileDialogs* previous_;
};

} // namespace zembrel::testing
