#pragma once

#include <QString>

// Where the record file lives. A copy of the program in a folder of its own
// keeps its file beside itself; an installed program keeps it in the user's
// data folder; a file named on the command line is used as named.
namespace zembrel::app {

// What the rule looks at, gathered by LibraryFacts() (or given by a test).
struct LibraryFacts {
    // The program's folder, as the platform reports it.
    QString programFolder;
    // An ordinary file named DuVidazo.mdb stands in the program's folder.
    bool fileInProgramFolder = false;
    // The user may make files in the program's folder.
    bool programFolderWritable = false;
    // The program's folder is the one this build installs programs into
    // (/usr/bin for the package): an installed program even for a user who may
    // write there, such as root.
    bool programFolderInstalled = false;
    // The user's data folder for the program (QStandardPaths::AppDataLocation:
    // $XDG_DATA_HOME/zembrel, ~/.local/share/zembrel by default); empty when
    // the platform knows none.
    QString dataFolder;
    // The record file named on the command line, absolute; empty for none.
    QString givenFile;
};

// Where the record file is, and the folder to make for it first.
struct LibraryPlace {
    // The record file's full path, with the platform's separators.
    QString recordFile;
    // The data folder when the rule chose it (made with mode 0700 when
    // missing); empty when the file's folder must already exist.
    QString folderToMake;

    friend bool operator==(const LibraryPlace&, const LibraryPlace&) = default;
};

// The rule, with nothing looked up: a file named on the command line; else
// DuVidazo.mdb in the program's folder when it stands there, or when the folder
// is writable and not an installed program's; else DuVidazo.mdb in the data
// folder (the program's folder when there is no data folder).
LibraryPlace ChooseLibraryPlace(const LibraryFacts& facts);

// The facts for this program and this user, looked up now; nothing is made.
// Needs the application object (the program's folder and name).
LibraryFacts LookUpLibraryFacts(const QString& programFolder, const QString& givenFile);

// The folder this build installs its program into, absolute.
QString InstalledProgramFolder();

} // namespace zembrel::app
