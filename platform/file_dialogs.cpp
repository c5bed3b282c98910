#include "platform/file_dialogs.h"

#include "platform/services.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>

namespace zembrel::platform {
namespace {

// The dialog's type column in Chinese: Qt's translations leave "Folder" and
// "… File" in English.
class ChineseTypes final : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (info.isDir())
            return QStringLiteral("文件夹");
        if (info.suffix().isEmpty())
            return QStringLiteral("文件");
        return QStringLiteral("%1 文件").arg(info.suffix());
    }
};

// Qt's own dialog, so that the filter in force can turn it into a folder
// picker while it is open. A folder to write to that does not exist yet is
// offered to be made rather than refused.
class Dialog final : public QFileDialog {
public:
    Dialog(QWidget* parent, const QString& caption) : QFileDialog(parent, caption) {}
    bool targetFolder = false;

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!targetFolder || chosen.isEmpty() || QFileInfo::exists(chosen.front()) ||
            !QFileInfo(QFileInfo(chosen.front()).absolutePath()).isDir())
            return QFileDialog::accept();
        const QString question = QStringLiteral("文件夹“%1”还不存在。要新建这个文件夹，"
                                                "把记录导出到其中吗？")
                                     .arg(QDir::toNativeSeparators(chosen.front()));
        if (services().messages->show(question, MessageStyle::YesNoQuestion, windowTitle()) ==
            MessageAnswer::Yes)
            done(QDialog::Accepted); // past the check that the folder exists
    }
};

class QtFileDialogs final : public FileDialogs {
public:
    std::optional<FileChoice> chooseTarget(QWidget* parent, const QString& caption,
                                           const QList<FileFilter>& filters,
                                           const FileDialogStart& start) override {
        return run(parent, caption, filters, start, QFileDialog::AcceptSave);
    }
    std::optional<FileChoice> chooseSource(QWidget* parent, const QString& caption,
                                           const QList<FileFilter>& filters,
                                           const FileDialogStart& start) override {
        return run(parent, caption, filters, start, QFileDialog::AcceptOpen);
    }

private:
    static std::optional<FileChoice> run(QWidget* parent, const QString& caption,
                                         const QList<FileFilter>& filters,
                                         const FileDialogStart& start,
                                         QFileDialog::AcceptMode mode) {
        // Made first, so that it outlives the dialog that uses it.
        ChineseTypes types;
        Dialog dialog(parent, caption);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setIconProvider(&types);
        if (!start.folder.isEmpty())
            dialog.setDirectory(start.folder);
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* typeBox = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QStringList entries;
        for (const FileFilter& filter : filters)
            entries << filter.entry();
        const bool writing = mode == QFileDialog::AcceptSave;
        // The filter in force, as the user chose it.
        int chosen = -1;
        const auto apply = [&](int index) {
            if (index < 0 || index >= filters.size() || index == chosen)
                return;
            // The name typed so far, its old extension changed for the new one.
            QString typed = name ? name->text() : QString();
            if (chosen >= 0 && !filters[chosen].extension.isEmpty() &&
                typed.endsWith(filters[chosen].extension, Qt::CaseInsensitive))
                typed.chop(filters[chosen].extension.size());
            chosen = index;
            const FileFilter& filter = filters[index];
            dialog.targetFolder = writing && filter.folder;
            if (filter.folder) {
                // A folder is picked, or typed and made, and then chosen as a
                // whole.
                dialog.setAcceptMode(QFileDialog::AcceptOpen);
                dialog.setFileMode(QFileDialog::Directory);
            } else {
                dialog.setAcceptMode(mode);
                dialog.setFileMode(writing ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
            }
            // Picking folders replaces the type list with one entry of the
            // dialog's own ("目录") and locks it: the list comes back, the
            // choice still in force, so that the format shows and another
            // can be chosen again.
            dialog.setNameFilters(entries);
            dialog.selectNameFilter(entries[index]);
            if (typeBox) {
                const QSignalBlocker quiet(typeBox);
                if (typeBox->count() != entries.size()) {
                    typeBox->clear();
                    typeBox->addItems(entries);
                }
                typeBox->setCurrentIndex(index);
                typeBox->setEnabled(true);
            }
            if (writing && name && !typed.isEmpty())
                name->setText(typed + filter.extension);
        };
        if (writing && name && !start.name.isEmpty())
            name->setText(start.name);
        apply(0);
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& entry) {
            apply(static_cast<int>(entries.indexOf(entry)));
        });
        if (typeBox)
            QObject::connect(typeBox, &QComboBox::activated, &dialog, apply);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return FileChoice{dialog.selectedFiles().front(), chosen};
    }
};

QtFileDialogs& realDialogs() {
    static QtFileDialogs dialogs;
    return dialogs;
}

FileDialogs*& current() {
    // Returned by reference below, so that setFileDialogs can assign through it.
    static FileDialogs* dialogs = &realDialogs();
    return dialogs;
}

} // namespace

QString FileFilter::entry() const {
    return patterns.isEmpty() ? label : label + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

FileDialogs& fileDialogs() {
    return *current();
}

// The object is not owned here: it must live until another takes its place. Handing the returned
// pointer back later restores the previous dialogs.
FileDialogs* setFileDialogs(FileDialogs* dialogs) {
    FileDialogs* previous = current();
    current() = dialogs ? dialogs : &realDialogs();
    return previous;
}

} // namespace zembrel::platform
