// Filling the caller's error record and logging a client-library failure in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "HiveClient2/HiveErrorInfo.h"

// Logs "function: text" at error level and copies text into the record (message cut to the record's size
// or errLen, whichever is smaller; nativeError set). A null record only logs.
// sqlState: the SQLSTATE of a failure the server reported. It is stored when it has five characters; any
// other non-empty state is stored as "HY000", so that the record still tells a server's failure (sqlState
// not empty, its error code in nativeError) from the library's own.
void reportHiveError(const char* function, const std::string& text, _hive_err_info* err, size_t errLen,
                     int32_t nativeError = -1, const std::string& sqlState = std::string());
// The SQLSTATE a failure carries for the application (a lost link, a time limit, a cancel), else "".
const char* sqlStateOf(const std::exception& e);
