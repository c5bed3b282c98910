// zembrel_manual_page TEMPLATE OUTPUT: writes the manual page, the template
// with its marker line replaced by the options of the command line's table.
#include "app/command_line.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: zembrel_manual_page TEMPLATE OUTPUT\n", stderr);
        return 2;
    }
    QFile in(QFile::decodeName(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "zembrel_manual_page: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString page = QString::fromUtf8(in.readAll());
    const QString marker = QStringLiteral(".\\\" The options, from the command line's table.\n");
    if (!page.contains(marker)) {
        std::fprintf(stderr, "zembrel_manual_page: %s has no marker line\n", argv[1]);
        return 1;
    }
    QString out = page;
    out.replace(marker, zembrel::app::FormatManualOptions(zembrel::app::ProgramWords()));
    QFile file(QFile::decodeName(argv[2]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out.toUtf8()) < 0 ||
        !file.flush()) {
        std::fprintf(stderr, "zembrel_manual_page: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
