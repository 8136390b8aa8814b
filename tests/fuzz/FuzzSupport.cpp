/*
 * Reports a failed fuzz check on stderr, then aborts the process.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

namespace quintrel::fuzz {

void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

}  // namespace quintrel::fuzz
