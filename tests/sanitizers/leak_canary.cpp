// Loses one object the way a program does when it forgets an owner, then ends
// normally. In the sanitizer run LeakSanitizer must report it: the test that
// runs this passes only on that report, so the run cannot go on with leak
// checks switched off, or with a suppression that hides the program's own
// leaks.
#include <QObject>

namespace {

QObject* volatile lost = nullptr;

[[gnu::noinline]] void forgetAnOwner() {
    lost = new QObject;
    lost = nullptr;
}

// Overwrites the stack the allocation ran on, so that no stale copy of the
// pointer keeps the object reachable.
[[gnu::noinline]] void clearStack() {
    volatile char scratch[4096];
    for (char& c : const_cast<char(&)[4096]>(scratch))
        c = 0;
}

} // namespace

int main() {
    forgetAnOwner();
    clearStack();
    return 0;
}
