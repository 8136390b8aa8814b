// The driver's setup library. This platform has no connection dialog: DriverPrompt hands the connection
// string back as it came, as a dialog closed without changes would.
#include <cstring>
#include <type_traits>

#include "driver/connection/SetupPrompt.h"

extern "C" __attribute__((visibility("default"))) int DriverPrompt(const char*, const char* connectionString,
                                                                   char* output, int32_t* outputLength) {
    if (!connectionString || !output || !outputLength) return 0;
    size_t needed = std::strlen(connectionString) + 1;
    if (*outputLength < 0 || needed > static_cast<size_t>(*outputLength)) {
        *outputLength = static_cast<int32_t>(needed);
        return 0;
    }
    std::memcpy(output, connectionString, needed);
    return 1;
}

static_assert(std::is_same_v<decltype(DriverPrompt), DriverPromptFunction>,
              "DriverPrompt must keep the signature the driver calls");
