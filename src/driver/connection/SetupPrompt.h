// The setup library: a shared library beside the driver whose DriverPrompt completes a connection string
// (a dialog on platforms that have one). The driver loads it with dlopen on the first prompt.
#pragma once

#include <cstdint>

namespace quintrel {

constexpr const char* kSetupLibraryName = "libquintrelsetup.so";
constexpr const char* kDriverPromptSymbol = "DriverPrompt";
constexpr int32_t kPromptBufferSize = 1024;

}  // namespace quintrel

extern "C" {
// driver: the "Driver" setting; connectionString: the completed connection string (secrets included);
// both UTF-8 and terminated. output: a buffer of *outputLength bytes (1024 from the driver).
// Returns non-zero when output holds the new terminated connection string. Returns 0 when the buffer is
// too small, with *outputLength set to the size it needs.
typedef int DriverPromptFunction(const char* driver, const char* connectionString, char* output,
                                 int32_t* outputLength);
}
