#include "platform/file_dialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace zembrel::platform {
namespace {

// Qt's own dialog, so that the filter in force can turn it into a folder
// picker while it is open.
class QtFileDialogs final : public FileDialogs {
public:
    std::optional<FileChoice> chooseTarget(QWidget* parent, const QString& caption,
                                           const QList<FileFilter>& filters) override {
        return run(parent, caption, filters, QFileDialog::AcceptSave);
    }
    std::optional<FileChoice> chooseSource(QWidget* parent, const QString& caption,
                                           const QList<FileFilter>& filters) override {
        return run(parent, caption, filters, QFileDialog::AcceptOpen);
    }

private:
    static std::optional<FileChoice> run(QWidget* parent, const QString& caption,
                                         const QList<FileFilter>& filters,
                                         QFileDialog::AcceptMode mode) {
        QFileDialog dialog(parent, caption);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QStringList entries;
        for (const FileFilter& filter : filters)
            entries << filter.entry();
        // The filter in force, as the user chose it: the dialog's own list
        // reads "Directories" once it picks folders.
        int chosen = 0;
        const auto apply = [&](int index) {
            if (index < 0 || index >= filters.size())
                return;
            chosen = index;
            if (filters[index].folder) {
                // A folder is picked, or made with the dialog's new-folder
                // button, and then chosen as a whole.
                dialog.setAcceptMode(QFileDialog::AcceptOpen);
                dialog.setFileMode(QFileDialog::Directory);
            } else {
                dialog.setAcceptMode(mode);
                dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                                   : QFileDialog::ExistingFile);
            }
            // Picking folders replaces the type list with one entry of the
            // dialog's own: the list comes back, the choice still in force,
            // so that another type can be chosen again.
            dialog.setNameFilters(entries);
            dialog.selectNameFilter(entries[index]);
        };
        apply(0);
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& entry) {
            apply(static_cast<int>(entries.indexOf(entry)));
        });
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

FileDialogs* setFileDialogs(FileDialogs* dialogs) {
    FileDialogs* previous = current();
    current() = dialogs ? dialogs : &realDialogs();
    return previous;
}

} // namespace zembrel::platform
