// Renders the program's pictures into a folder (resources/ by default). Each
// window's painter registers its pictures in its own file.
#include "artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

namespace artwork {

std::vector<Picture>& registry() {
    static std::vector<Picture> pictures;
    return pictures;
}

} // namespace artwork

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources");
    QTextStream out(stdout);
    int failures = 0;
    for (const artwork::Picture& picture : artwork::registry()) {
        const QString path = QDir(folder).filePath(picture.fileName);
        QDir().mkpath(QFileInfo(path).path());
        if (!picture.render(path)) {
            out << "failed: " << path << "\n";
            ++failures;
        } else {
            out << "wrote " << path << "\n";
        }
    }
    return failures == 0 ? 0 : 1;
}
