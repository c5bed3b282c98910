// Two threads change one counter with nothing ordering them, the way a program
// does when it forgets a lock: one from a timer that Qt's event loop runs, the
// other from a thread of its own. In the ThreadSanitizer run the test that
// runs this passes only on ThreadSanitizer's report naming the function, so
// the run cannot go on with a suppression that hides the program's own races,
// even where Qt calls the program.
#include <QCoreApplication>
#include <QTimer>

#include <thread>

namespace {

int counter = 0;

[[gnu::noinline]] void countWithoutALock() {
    counter = counter + 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::thread other(countWithoutALock);
    QTimer::singleShot(0, &app, [&] {
        countWithoutALock();
        app.quit();
    });
    const int status = QCoreApplication::exec();
    other.join();
    return status;
}
