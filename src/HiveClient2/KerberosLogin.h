// Kerberos helpers of the connection: a private credential-cache directory and the kinit / kdestroy
// programs, run from the search path with an argument vector (no shell).
#pragma once

#include <string>
#include <vector>

namespace hive_kerberos {

// Creates a directory only the current user can enter (mode 0700) under $XDG_RUNTIME_DIR, $TMPDIR or /tmp;
// returns its path or throws std::runtime_error.
std::string makePrivateDirectory();

// Removes a cache file and its private directory; never throws.
void removeCache(const std::string& directory, const std::string& cacheFile);

// Runs `program` (found on PATH) with `arguments`, standard input from /dev/null, and waits for it.
// Returns its exit status, or -1 when it could not be started or did not exit normally.
int runProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace hive_kerberos
