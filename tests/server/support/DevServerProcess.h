// Starts quintrel-devserver for a test: a free port, a temporary data directory (removed at exit), and
// --watch-pid of the test process so that the server never outlives the test.
//
//   quintrel::testing::DevServerProcess server({"--framed"});
//   connect to 127.0.0.1:server.port()
//
// Without a --data-dir argument the fixture gives the server a temporary data directory of its own, removed
// with the object, so that restart() brings the server back with its data.
//
// Link the CMake target quintrel_devserver_fixture. The binary is the one this build made, or the file named
// by the environment variable QUINTREL_DEVSERVER.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace quintrel::testing {

class DevServerProcess {
  public:
    // Starts the server with these extra arguments and environment variables; waits for its
    // "listening on" line. Raises std::runtime_error when it does not come up within 20 seconds.
    explicit DevServerProcess(std::vector<std::string> arguments = {},
                              std::map<std::string, std::string> environment = {});
    ~DevServerProcess();
    DevServerProcess(const DevServerProcess&) = delete;
    DevServerProcess& operator=(const DevServerProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // Sends SIGTERM and waits; returns the exit status (or 128 + signal). Idempotent.
    int stop();
    // Stops the server with `signal` (SIGTERM or SIGKILL, say) and starts it again on the same port with
    // the same arguments and data; extra arguments are added to the new run only.
    void restart(int signal, const std::vector<std::string>& extra = {});
    // Stops the server with SIGSTOP or lets it go on with SIGCONT.
    void pause(bool paused);

    static std::string binaryPath();

  private:
    void start(int port, const std::vector<std::string>& extra);

    std::vector<std::string> arguments_;
    std::map<std::string, std::string> environment_;
    std::string dataDir_;
    pid_t pid_ = -1;
    int port_ = 0;
    int status_ = -1;
};

}  // namespace quintrel::testing
