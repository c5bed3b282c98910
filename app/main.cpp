#include "fonts.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    zembrel::platform::installFontSubstitutions();
    return 0;
}
