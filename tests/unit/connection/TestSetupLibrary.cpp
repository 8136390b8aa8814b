// A setup library for tests: completes the connection string by putting QUINTREL_TEST_PROMPT_EDIT in front of
// it (its pieces come first, so they win, as values edited in a dialog would),
// records every call in the file QUINTREL_TEST_PROMPT_LOG ("driver|connection string|buffer size"), and
// answers "buffer too small" with the size in QUINTREL_TEST_PROMPT_NEED when that is set.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern "C" __attribute__((visibility("default"))) int DriverPrompt(const char* driver,
                                                                   const char* connectionString, char* output,
                                                                   int32_t* outputLength) {
    if (const char* log = std::getenv("QUINTREL_TEST_PROMPT_LOG")) {
        std::ofstream(log, std::ios::app)
            << driver << "|" << connectionString << "|" << *outputLength << "\n";
    }
    if (const char* need = std::getenv("QUINTREL_TEST_PROMPT_NEED")) {
        *outputLength = std::atoi(need);
        return 0;
    }
    const char* edit = std::getenv("QUINTREL_TEST_PROMPT_EDIT");
    std::string completed = std::string(edit ? edit : "") + connectionString;
    if (completed.size() + 1 > static_cast<size_t>(*outputLength)) return 0;
    std::memcpy(output, completed.c_str(), completed.size() + 1);
    return 1;
}
