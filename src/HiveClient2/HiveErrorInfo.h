// The error record that every client-library call fills on failure, and the facade's result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t MAX_HIVE_ERR_MSG_LEN = 896;
constexpr size_t MAX_HIVE_SQLSTATE_LEN = 6;

struct _hive_err_info {
    char message[MAX_HIVE_ERR_MSG_LEN];
    char sqlState[MAX_HIVE_SQLSTATE_LEN];
    int32_t nativeError;
};

enum HiveReturn {
    HIVE_SUCCESS = 0,
    HIVE_ERROR = 1,
    HIVE_NO_MORE_DATA = 2,
    HIVE_SUCCESS_WITH_MORE_DATA = 3,
    HIVE_TIMEOUT = 5,
    HIVE_TRANSPORT_ERROR = 6,
};

// Clears `buffer` and copies `text` up to its first zero byte, at most capacity - 1 bytes, terminated.
inline void safeStrCopy(char* buffer, size_t capacity, const char* text) {
    if (!buffer || capacity == 0) return;
    size_t n = 0;
    if (text) {
        while (n + 1 < capacity && text[n] != '\0') ++n;
        for (size_t i = 0; i < n; ++i) buffer[i] = text[i];
    }
    for (size_t i = n; i < capacity; ++i) buffer[i] = '\0';
}

inline void safeStrCopy(char* buffer, size_t capacity, const std::string& text) {
    safeStrCopy(buffer, capacity, text.c_str());
}
