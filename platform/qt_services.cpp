#include "platform/qt_services.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <filesystem>
#include <system_error>

namespace zembrel::platform {

namespace {

// Room a window manager's title bar takes besides the caption: the window
// icon, the minimise, maximise and close buttons and the gaps between them.
constexpr int kTitleBarExtras = 120;

// A box at least as wide as its caption needs in a title bar, which draws it
// in bold: a short text would otherwise make a box so narrow that the caption
// is cut off ("Z…el"). Call last before showing: setting the icon or the
// buttons lays the box out anew.
void fitCaption(QMessageBox& box) {
    QFont bold = box.font();
    bold.setBold(true);
    const int least = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + kTitleBarExtras;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(least, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

MessageAnswer QtMessageService::show(const QString& text, MessageStyle style,
                                     const QString& title) {
    return showAbout(text, QString(), style, title);
}

MessageAnswer QtMessageService::showAbout(const QString& text, const QString& subject,
                                          MessageStyle style, const QString& title) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(text);
    // Screen readers read the box's labels: a description would say it all
    // again.
    box.setAccessibleName(title);
    if (!subject.isEmpty()) {
        box.setInformativeText(subject);
        // What a box is about (a record's title, an address) can be copied.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    if (HasFlag(style, MessageStyle::SystemModal)) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        style = WithoutFlag(style, MessageStyle::SystemModal);
    }
    const bool secondDefault = HasFlag(style, MessageStyle::DefaultButton2);
    style = WithoutFlag(style, MessageStyle::DefaultButton2);
    if (style == MessageStyle::YesNoQuestion) {
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(secondDefault ? QMessageBox::No : QMessageBox::Yes);
        fitCaption(box);
        return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    box.setIcon(style == MessageStyle::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    fitCaption(box);
    box.exec();
    return MessageAnswer::Ok;
}

bool QtProgramLauncher::startProgram(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

void QtWindowSystem::setTopMost(QWidget* window) {
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (visible)
        window->show();
}

namespace {
std::optional<int> requestedExitCode;
} // namespace

void QtProcessControl::endProcess(int exitCode) {
    if (!requestedExitCode)
        requestedExitCode = exitCode;
    QCoreApplication::exit(*requestedExitCode);
}

std::optional<int> QtProcessControl::requestedExit() {
    return requestedExitCode;
}

namespace {

// The path that every way of naming the record file leads to: links and ".."
// resolved as far as the path exists, the rest (a file not made yet) as given.
QString canonicalRecordFile(const QString& recordFile) {
    namespace fs = std::filesystem;
    const QString absolute = QFileInfo(recordFile).absoluteFilePath();
    std::error_code ec;
    const fs::path canonical =
        fs::weakly_canonical(fs::path(QFile::encodeName(absolute).toStdString()), ec);
    if (ec)
        return QDir::cleanPath(absolute);
    return QFile::decodeName(QByteArray::fromStdString(canonical.string()));
}

} // namespace

QString instanceLockName(const QString& recordFile) {
    const QByteArray key = QCryptographicHash::hash(canonicalRecordFile(recordFile).toUtf8(),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(32);
    return QStringLiteral("zembrel-%1.lock").arg(QString::fromLatin1(key));
}

QString instanceLockPath(const QString& recordFile) {
    const QString folder = instanceFlagFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(instanceLockName(recordFile));
}

} // namespace zembrel::platform
