// Takes the previous-instance flag for the record file named by its argument,
// as the program does at its start, prints "previous=0" or "previous=1" and
// the marker's path ("lock=..."), and keeps the flag until its input closes.
#include "platform/qt_services.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QString recordFile = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto flag = zembrel::platform::makeInstanceFlag();
    flag->take(recordFile);
    std::printf("previous=%d\nlock=%s\n", flag->prevInstance() ? 1 : 0,
                zembrel::platform::instanceLockPath(recordFile).toLocal8Bit().constData());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
