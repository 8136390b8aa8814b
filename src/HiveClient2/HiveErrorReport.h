// Filling the caller's error record and logging a client-library failure in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "HiveClient2/HiveErrorInfo.h"

// Logs "function: text" at error level and copies text into the record (message cut to the record's size
// or errLen, whichever is smaller; sqlState set, empty by default; nativeError set). A null record only logs.
void reportHiveError(const char* function, const std::string& text, _hive_err_info* err, size_t errLen,
                     int32_t nativeError = -1, const char* sqlState = "");
// The SQLSTATE a failure carries for the application (a lost link, a time limit, a cancel), else "".
const char* sqlStateOf(const std::exception& e);
