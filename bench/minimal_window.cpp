// The baseline of the start-up benchmark: the least a Qt Widgets program does
// to show a window. Prints "first-paint" at its first paint and ends at once.
#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class Window final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), palette().window());
        std::fputs("first-paint\n", stdout);
        std::fflush(stdout);
        std::_Exit(0);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    Window window;
    window.resize(640, 480);
    window.show();
    return QApplication::exec();
}
