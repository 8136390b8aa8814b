/*
 * Performs Kerberos housekeeping without a shell. makePrivateDirectory takes the first of
 * $XDG_RUNTIME_DIR, $TMPDIR and /tmp that is an existing directory and creates a uniquely named
 * subdirectory in it for a credential cache. removeCache deletes that cache file, then the
 * directory. runProgram starts a program from PATH with posix_spawnp and waits for its exit
 * status.
 */
#include "HiveClient2/KerberosLogin.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace hive_kerberos {

namespace {

// Null, empty, missing and non-directory paths all fail, so an unset or bad variable falls through
// to the next candidate.
bool isDirectory(const char* path) {
    struct stat info;
    return path != nullptr && path[0] != '\0' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string makePrivateDirectory() {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    if (!isDirectory(base)) base = std::getenv("TMPDIR");
    if (!isDirectory(base)) base = "/tmp";
    std::string pattern = std::string(base) + "/quintrel-krb5-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated buffer rather
    // than the string's data.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp creates the directory with mode 0700 under a name nobody can predict.
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("Fail to create a private directory for the Kerberos credential cache.");
    }
    return std::string(buffer.data());
}

void removeCache(const std::string& directory, const std::string& cacheFile) {
    // Failures are ignored. The file goes first because rmdir only removes an empty directory.
    if (!cacheFile.empty()) ::unlink(cacheFile.c_str());
    if (!directory.empty()) ::rmdir(directory.c_str());
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // argv[0] is the program name as given; the argument list ends with the null pointer pushed
    // below.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = -1;
    int started = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;

    int status = 0;
    // A wait interrupted by a signal is retried; any other waitpid error gives -1.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child killed by a signal gives -1, the same as one that never started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace hive_kerberos
