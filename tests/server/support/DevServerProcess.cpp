/*
 * Runs the dev server binary as a child process for tests. The constructor adds a temporary data
 * directory unless the caller passes --data-dir. start forks and execs the binary with a port, the
 * test process's pid to watch and the arguments, then reads its stdout until the first line, which
 * must begin with "listening on " and end in ":<port>". restart signals and reaps the child, then
 * starts it again on the same port; pause stops or resumes it, and stop terminates it and records
 * an exit status. The destructor stops the child and deletes the directory it created.
 */
#include "DevServerProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#ifndef QUINTREL_DEVSERVER_PATH
#define QUINTREL_DEVSERVER_PATH "quintrel-devserver"
#endif

namespace quintrel::testing {

// A set, non-empty QUINTREL_DEVSERVER variable takes precedence over the compile-time path.
std::string DevServerProcess::binaryPath() {
    const char* fromEnvironment = std::getenv("QUINTREL_DEVSERVER");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : QUINTREL_DEVSERVER_PATH;
}

DevServerProcess::DevServerProcess(std::vector<std::string> arguments,
                                   std::map<std::string, std::string> environment)
    : arguments_(std::move(arguments)), environment_(std::move(environment)) {
    // dataDir_ is set only when a directory is created here, so the destructor deletes only
    // directories this object made.
    bool hasDataDir = false;
    for (const std::string& a : arguments_) hasDataDir = hasDataDir || a == "--data-dir";
    if (!hasDataDir) {
        char pattern[] = "/tmp/quintrel-devserver-data-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        dataDir_ = pattern;
        arguments_.push_back("--data-dir");
        arguments_.push_back(dataDir_);
    }
    // Port 0 lets the server choose; the actual port is parsed from its first output line.
    start(0, {});
}

void DevServerProcess::restart(int signal, const std::vector<std::string>& extra) {
    // SIGCONT goes first so a child stopped by pause can act on the signal, and waitpid is retried
    // on EINTR until the child is reaped.
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, signal);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    // Reusing the port from the previous start lets existing clients reconnect to the same
    // address.
    start(port_, extra);
}

void DevServerProcess::pause(bool paused) {
    if (pid_ > 0) ::kill(pid_, paused ? SIGSTOP : SIGCONT);
}

void DevServerProcess::start(int port, const std::vector<std::string>& extra) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    const std::string binary = binaryPath();
    std::vector<std::string> argv = {binary, "--port", std::to_string(port), "--watch-pid",
                                     std::to_string(::getpid())};
    argv.insert(argv.end(), arguments_.begin(), arguments_.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    const std::map<std::string, std::string>& environment = environment_;
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // In the child, stdout is redirected into the pipe and the extra environment is applied before
    // execv. Exit code 127 signals that exec failed.
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(binary.c_str(), raw.data());
        std::_Exit(127);
    }
    ::close(out[1]);
    // After the parent closes the write end, read returns 0 once the child exits. Reading also
    // ends at the first newline, the 20-second deadline, a poll timeout or error, or a read
    // failure.
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    const std::string prefix = "listening on ";
    const size_t colon = output.rfind(':', output.find('\n'));
    if (output.rfind(prefix, 0) != 0 || colon == std::string::npos) {
        // A child that started but printed the wrong line is terminated and reaped before the
        // exception, which carries whatever output arrived.
        stop();
        throw std::runtime_error("quintrel-devserver did not start (" + binary + "): " + output);
    }
    port_ = std::atoi(output.c_str() + colon + 1);
}

// The temporary directory is removed by running rm -rf in a forked child, and the destructor waits
// for it.
DevServerProcess::~DevServerProcess() {
    stop();
    if (!dataDir_.empty()) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execlp("rm", "rm", "-rf", dataDir_.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        int status = 0;
        if (child > 0) ::waitpid(child, &status, 0);
    }
}

// Calling stop again returns the cached status. A normal exit gives its exit code, and a signal
// gives 128 plus its number, so SIGTERM (15) gives 143.
int DevServerProcess::stop() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return status_;
}

}  // namespace quintrel::testing
