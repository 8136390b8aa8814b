/*
 * Logs a client-library failure and fills the caller's error record, and gives the application
 * SQLSTATE carried by a link-failure exception.
 */
#include "HiveClient2/HiveErrorReport.h"

#include <algorithm>

#include "HiveClient2/HiveLinkFailure.h"
#include "common/Logging.h"

void reportHiveError(const char* function, const std::string& text, _hive_err_info* err, size_t errLen,
                     int32_t nativeError, const std::string& sqlState) {
    QLOG_ERROR(function << ": " << text);
    if (err == nullptr) return;
    safeStrCopy(err->message, std::min(errLen, MAX_HIVE_ERR_MSG_LEN), text);
    // Example: "42S02" has five characters and is kept, "XYZ" is stored as "HY000", and an empty
    // state stays empty.
    const bool fits = sqlState.size() == MAX_HIVE_SQLSTATE_LEN - 1;
    const char* state = fits ? sqlState.c_str() : "HY000";
    safeStrCopy(err->sqlState, MAX_HIVE_SQLSTATE_LEN, sqlState.empty() ? "" : state);
    err->nativeError = nativeError;
}

const char* sqlStateOf(const std::exception& e) {
    const auto* link = dynamic_cast<const HiveLinkFailure*>(&e);
    return link ? link->sqlState() : "";
}
