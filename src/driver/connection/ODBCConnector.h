// The connection handle.
#pragma once

#include <list>
#include <memory>

#include "driver/handles/ODBCDriverInfo.h"
#include "driver/handles/OdbcObject.h"

namespace quintrel {

class ODBCEnv;
class ODBCStatement;

class ODBCConnector : public OdbcObject {
public:
    explicit ODBCConnector(ODBCEnv* env);
    ~ODBCConnector() override;

    SQLRETURN sqlAllocConnect();
    SQLRETURN sqlConnect(SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user, SQLSMALLINT userLength,
                         SQLWCHAR* password, SQLSMALLINT passwordLength);
    SQLRETURN sqlDriverConnect(SQLHWND window, SQLWCHAR* inString, SQLSMALLINT inLength, SQLWCHAR* outString,
                               SQLSMALLINT outMax, SQLSMALLINT* outLengthPtr, SQLUSMALLINT completion);
    SQLRETURN sqlBrowseConnect(SQLWCHAR* inString, SQLSMALLINT inLength, SQLWCHAR* outString,
                               SQLSMALLINT outMax, SQLSMALLINT* outLengthPtr);
    SQLRETURN sqlDisconnect();
    SQLRETURN sqlSetConnectAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength);
    SQLRETURN sqlGetConnectAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                SQLINTEGER* stringLengthPtr);
    SQLRETURN sqlSetConnectOption(SQLUSMALLINT option, SQLULEN value);
    SQLRETURN sqlGetConnectOption(SQLUSMALLINT option, SQLPOINTER value);
    SQLRETURN sqlGetInfo(SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                         SQLSMALLINT* stringLengthPtr);
    SQLRETURN sqlEndTran(SQLSMALLINT completionType);
    SQLRETURN sqlTransact(SQLUSMALLINT completionType);

    ODBCEnv* env() const { return env_; }
    void addStatement(ODBCStatement* statement);
    void removeStatement(ODBCStatement* statement);
    // The oldest statement still allocated on this connection, or null.
    ODBCStatement* firstStatement() const { return statements_.empty() ? nullptr : statements_.front(); }

private:
    ODBCEnv* env_;
    std::list<ODBCStatement*> statements_;
    std::unique_ptr<ODBCDriverInfo> driverInfo_;
};

}  // namespace quintrel
