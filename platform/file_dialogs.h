#pragma once

#include <QList>
#include <QString>

#include <optional>

class QWidget;

// The standard dialogs that pick a file or folder to read or write. The
// program installs the real ones; tests install a fake through
// setFileDialogs().
namespace zembrel::platform {

// One choice of the dialog's type list: a kind of file by its patterns
// ("*.json"), or a folder (picked as a whole).
struct FileFilter {
    QString label;
    QString patterns;
    bool folder = false;
    // What a new file's name of this kind ends with (".json"); empty for a
    // folder.
    QString extension;

    // The entry as the dialog lists it: "label (patterns)", or the label alone.
    QString entry() const;
};

// Where a dialog opens, and for a place to write to the name it suggests
// (without the extension, which the filter in force adds).
struct FileDialogStart {
    QString folder;
    QString name;
};

// What the user picked: the path and the index of the filter in force.
struct FileChoice {
    QString path;
    int filter = 0;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // A place to write to: a new file's name, or with a folder filter a folder
    // (one that does not exist yet is offered to be made: the writer makes
    // it). Nothing when the user cancels.
    virtual std::optional<FileChoice> chooseTarget(QWidget* parent, const QString& caption,
                                                   const QList<FileFilter>& filters,
                                                   const FileDialogStart& start) = 0;
    // Something to read: an existing file, or with a folder filter a folder.
    virtual std::optional<FileChoice> chooseSource(QWidget* parent, const QString& caption,
                                                   const QList<FileFilter>& filters,
                                                   const FileDialogStart& start) = 0;
};

// The dialogs in force: the real ones by default.
FileDialogs& fileDialogs();
// Replaces the dialogs in force (null restores the real ones); returns the
// previous ones.
FileDialogs* setFileDialogs(FileDialogs* dialogs);

} // namespace zembrel::platform
