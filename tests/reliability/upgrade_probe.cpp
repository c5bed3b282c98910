// Runs the upgrade of an old record file in a process of its own, for the
// tests that kill it: with --pause-at STAGE DONE it prints "paused" when the
// upgrade reports that stage and count, and waits there to be killed.
// Otherwise it prints "ok <records>" or "error <failure> <detail>".
//
//     upgrade_probe [--pause-at copying|verifying|placing DONE] FILE
#include "upgrade/upgrade.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace zembrel::upgrade;

int main(int argc, char** argv) {
    int next = 1;
    int pauseStage = -1;
    long pauseAt = 0;
    if (argc == 5 && std::strcmp(argv[1], "--pause-at") == 0) {
        const std::string stage = argv[2];
        pauseStage = stage == "copying"     ? int(Stage::Copying)
                     : stage == "verifying" ? int(Stage::Verifying)
                                            : int(Stage::Placing);
        pauseAt = std::atol(argv[3]);
        next = 4;
    }
    if (next + 1 != argc) {
        std::fprintf(stderr, "usage: upgrade_probe [--pause-at STAGE DONE] FILE\n");
        return 2;
    }
    UpgradeOptions options;
    options.progress = [&](Stage stage, std::int64_t done, std::int64_t) {
        if (int(stage) == pauseStage && done >= pauseAt) {
            std::printf("paused\n");
            std::fflush(stdout);
            for (;;)
                pause();
        }
    };
    try {
        const UpgradeSummary summary = UpgradeRecordFile(argv[next], options);
        std::printf("ok %lld\n", static_cast<long long>(summary.records));
    } catch (const UpgradeError& e) {
        std::printf("error %d %s\n", int(e.failure()), e.what());
    }
    return 0;
}
