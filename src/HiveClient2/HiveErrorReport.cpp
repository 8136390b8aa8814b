#include "HiveClient2/HiveErrorReport.h"

#include <algorithm>

#include "HiveClient2/HiveLinkFailure.h"
#include "common/Logging.h"

void reportHiveError(const char* function, const std::string& text, _hive_err_info* err, size_t errLen,
                     int32_t nativeError, const char* sqlState) {
    QLOG_ERROR(function << ": " << text);
    if (err == nullptr) return;
    safeStrCopy(err->message, std::min(errLen, MAX_HIVE_ERR_MSG_LEN), text);
    safeStrCopy(err->sqlState, MAX_HIVE_SQLSTATE_LEN, sqlState ? sqlState : "");
    err->nativeError = nativeError;
}

const char* sqlStateOf(const std::exception& e) {
    const auto* link = dynamic_cast<const HiveLinkFailure*>(&e);
    return link ? link->sqlState() : "";
}
