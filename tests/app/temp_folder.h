#pragma once

#include <QDir>
#include <QTemporaryDir>

// A fresh, empty folder for one test: the program's folder or a copy's home.
class TempFolder {
public:
    TempFolder() { dir_.setAutoRemove(true); }
    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return QDir(dir_.path()).filePath(name); }
    std::string fileUtf8(const QString& name) const { return file(name).toStdString(); }

private:
    QTemporaryDir dir_;
};
