// Starts quintrel-devserver on a free loopback port for one test and stops it afterwards; the server also
// stops by itself when the test process ends (--watch-pid).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class DevServer {
public:
    // Extra command-line options, for example {"--framed", "--users-file", path}.
    explicit DevServer(const std::vector<std::string>& options);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    int port() const { return port_; }
    bool running() const { return port_ > 0; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int port_ = 0;
};

// A fresh private directory for a test's files (removed by the caller with removeTree).
std::string makeTempDirectory(const std::string& prefix);
void removeTree(const std::string& path);
void writeTextFile(const std::string& path, const std::string& text);
