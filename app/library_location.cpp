#include "app/library_location.h"

#include "platform/folders.h"
#include "store/database_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef ZEMBREL_INSTALL_BINDIR
#define ZEMBREL_INSTALL_BINDIR ""
#endif

namespace zembrel::app {
namespace {

QString recordFileIn(const QString& folder) {
    return QString::fromStdString(
        store::DatabaseFile(QDir::toNativeSeparators(folder).toStdString()));
}

bool sameFolder(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Links are resolved first, so /bin and /usr/bin match where one links to the other. A path
    // that does not exist has an empty canonical form, and two of those must not count as equal.
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    const QString canonicalB = QFileInfo(b).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == canonicalB;
}

} // namespace

LibraryPlace ChooseLibraryPlace(const LibraryFacts& facts) {
    if (!facts.givenFile.isEmpty())
        return {QDir::toNativeSeparators(facts.givenFile), {}};
    // For root in the install folder, writable but without a record file, this is false and the
    // data folder is used. A file already standing there makes it true.
    const bool portable =
        facts.fileInProgramFolder || (facts.programFolderWritable && !facts.programFolderInstalled);
    if (portable || facts.dataFolder.isEmpty())
        return {recordFileIn(facts.programFolder), {}};
    return {recordFileIn(facts.dataFolder), QDir::toNativeSeparators(facts.dataFolder)};
}

QString InstalledProgramFolder() {
    const QString perUser = platform::PerUserInstallFolder();
    return perUser.isEmpty() ? QString::fromUtf8(ZEMBREL_INSTALL_BINDIR) : perUser;
}

LibraryFacts LookUpLibraryFacts(const QString& programFolder, const QString& givenFile) {
    LibraryFacts facts;
    facts.programFolder = programFolder;
    facts.fileInProgramFolder = store::FileExists(recordFileIn(programFolder).toStdString());
    facts.programFolderWritable = platform::FolderWritable(programFolder);
    facts.programFolderInstalled = sameFolder(programFolder, InstalledProgramFolder());
    facts.dataFolder = platform::UserDataFolder();
    facts.givenFile = givenFile;
    return facts;
}

} // namespace zembrel::app
