/*
 * Times a program from its start to its first paint, and puts files in place by link or copy. The
 * child writes into a pipe, which the parent reads until the marker appears, the output ends or a
 * wait times out; then the child is killed and reaped.
 */
#include "process_start.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

std::optional<double> millisecondsToFirstPaint(const std::string& program,
                                               const std::vector<std::string>& environment,
                                               int timeoutMs) {
    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    // Pointers are taken only once env is complete, because a growing vector moves its strings and
    // would leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0); // O_WRONLY

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // If the parent kept this end open, read would not report the end of output when the child
    // exits.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return std::nullopt;
    }
    std::optional<double> result;
    std::string seen;
    pollfd fd{out[0], POLLIN, 0};
    while (poll(&fd, 1, timeoutMs) > 0) {
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        // Output is gathered because the marker can be split between two reads, as "first-pa" and
        // "int".
        seen.append(buffer, static_cast<size_t>(n));
        if (seen.find("first-paint\n") != std::string::npos) {
            result =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            break;
        }
    }
    close(out[0]);
    // Until waitpid the process id stays reserved, even if the child has ended, so the signal
    // can't reach another process.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return result;
}

void linkOrCopy(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    if (fs::exists(to))
        return;
    std::error_code ec;
    // With ec a failed link, such as one across file systems, doesn't throw but leads to a copy; a
    // failed copy throws.
    fs::create_hard_link(from, to, ec);
    if (ec)
        fs::copy_file(from, to);
}

} // namespace bench
