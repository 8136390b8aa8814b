// Weak stand-ins for the facade functions the connection layer calls, so that the driver links while the
// client library is not part of the build. The client library's own definitions replace them.
#include "HiveClient2/hiveclient.h"

namespace {
const char kNoClientLibrary[] = "The client library is not part of this build.";
}

__attribute__((weak)) HiveConnection* DBOpenConnection(const HiveSettings&, const std::set<HiveText>&,
                                                       _hive_err_info* err, size_t errLen) {
    if (err)
        safeStrCopy(err->message, errLen < MAX_HIVE_ERR_MSG_LEN ? errLen : MAX_HIVE_ERR_MSG_LEN,
                    kNoClientLibrary);
    return nullptr;
}

__attribute__((weak)) HiveReturn DBCloseConnection(HiveConnection*& connection, _hive_err_info*, size_t) {
    connection = nullptr;
    return HIVE_SUCCESS;
}

__attribute__((weak)) HiveOperation* DBCreateOperation(HiveConnection*) {
    return nullptr;
}

__attribute__((weak)) HiveReturn DBDestroyOperationHandler(HiveOperation*, _hive_err_info*, size_t) {
    return HIVE_SUCCESS;
}

__attribute__((weak)) HiveReturn DBExecute(HiveOperation*, const char16_t*, HiveResultSet**, int, int,
                                           _hive_err_info* err, size_t errLen, int) {
    if (err)
        safeStrCopy(err->message, errLen < MAX_HIVE_ERR_MSG_LEN ? errLen : MAX_HIVE_ERR_MSG_LEN,
                    kNoClientLibrary);
    return HIVE_ERROR;
}
