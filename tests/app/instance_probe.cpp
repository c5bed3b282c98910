// Takes the previous-instance flag as the program does at its start, prints
// "previous=0" or "previous=1", and keeps the flag until its input closes.
#include "platform/qt_services.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const auto flag = zembrel::platform::makeInstanceFlag();
    std::printf("previous=%d\n", flag->prevInstance() ? 1 : 0);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
