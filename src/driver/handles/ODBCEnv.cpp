/*
 * Implements the environment handle: sqlAllocEnv loads the attribute table below, the get and set
 * calls go through the shared attribute code, and sqlEndTran walks the connections registered with
 * add. mutex_ guards the connection list. free(), which the destructor also runs, empties the list
 * and deletes every connection it held.
 */
#include "driver/handles/ODBCEnv.h"

#include "driver/connection/ODBCConnector.h"

namespace quintrel {
namespace {

// Hook run before SQL_ATTR_ODBC_VERSION is stored. Values 2 and 3 let the value be stored. Any
// other value returns ATTR_HOOK_TOOK, so setAttribute returns that code and the stored version
// stays as it was.
ATTRRETURN checkOdbcVersion(OdbcObject*, SQLPOINTER value, SQLINTEGER) {
    // The version comes as an integer in the pointer itself, not as a value it points to.
    auto version = reinterpret_cast<intptr_t>(value);
    return (version == SQL_OV_ODBC2 || version == SQL_OV_ODBC3) ? ATTR_OK : ATTR_HOOK_TOOK;
}

// Defaults of a fresh environment: pooling off, strict matching, ODBC 3 and null-terminated
// output.
const attrRow kEnvAttributes[] = {
    {SQL_ATTR_CONNECTION_POOLING, AttrType::UInt32, nullptr, SQL_CP_OFF, nullptr},
    {SQL_ATTR_CP_MATCH, AttrType::UInt32, nullptr, SQL_CP_STRICT_MATCH, nullptr},
    {SQL_ATTR_ODBC_VERSION, AttrType::Int32, nullptr, SQL_OV_ODBC3, checkOdbcVersion},
    {SQL_ATTR_OUTPUT_NTS, AttrType::Int32, nullptr, SQL_TRUE, nullptr},
};

}  // namespace

ODBCEnv::~ODBCEnv() {
    free();
}

SQLRETURN ODBCEnv::sqlAllocEnv() {
    QLOG_DEBUG("Env address = " << toUtf8(handleId()));
    // Must run before any get or set: until then the attributes have no layout and no lookup finds
    // an identifier.
    attributes_.initialize(kEnvAttributes, sizeof(kEnvAttributes) / sizeof(kEnvAttributes[0]));
    QLOG_DEBUG("allocate Env success!");
    return SQL_SUCCESS;
}

SQLRETURN ODBCEnv::sqlSetEnvAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength) {
    return guardedCall(*this, [&] {
        QLOG_DEBUG("hEnv = " << toUtf8(handleId()));
        return setAttribute(attribute, value, stringLength);
    });
}

SQLRETURN ODBCEnv::sqlGetEnvAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                 SQLINTEGER* stringLengthPtr) {
    return guardedCall(*this, [&] {
        QLOG_DEBUG("hEnv = " << toUtf8(handleId()));
        return getAttribute(attribute, value, bufferLength, stringLengthPtr);
    });
}

SQLRETURN ODBCEnv::sqlEndTran(SQLSMALLINT completionType) {
    return guardedCall(*this, [&] {
        if (completionType != SQL_COMMIT && completionType != SQL_ROLLBACK) {
            THROW_ODBC(MYERR_HY012, u"Invalid transaction operation code");
        }
        // Held across every commit or rollback, so add and remove wait until the whole list has
        // been walked.
        std::lock_guard<std::mutex> lock(mutex_);
        // Every connected connection takes part, also after one of them failed; connections that are not
        // connected have no transaction.
        bool failed = false;
        for (ODBCConnector* connector : connections_) {
            if (!connector->connected()) continue;
            if (connector->sqlEndTran(completionType) != SQL_SUCCESS) failed = true;
        }
        // The failing connections are not named; the caller sees a single HY000.
        if (failed) THROW_ODBC(MYERR_HY000, u"free ENV's transaction error");
        return SQLRETURN(SQL_SUCCESS);
    });
}

void ODBCEnv::add(ODBCConnector* connector) {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(connector);
}

void ODBCEnv::remove(ODBCConnector* connector) {
    std::lock_guard<std::mutex> lock(mutex_);
    QLOG_DEBUG("remove connection ");
    size_t before = connections_.size();
    // Removes every entry equal to the pointer; a pointer not in the list changes nothing.
    connections_.remove(connector);
    if (connections_.size() != before) QLOG_DEBUG("remove connection success");
}

size_t ODBCEnv::connectionCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_.size();
}

SQLRETURN ODBCEnv::free() {
    std::list<ODBCConnector*> remaining;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        QLOG_DEBUG("free connection in current Environment ");
        remaining.swap(connections_);
    }
    // Destroyed outside the lock: each destructor calls remove().
    for (ODBCConnector* connector : remaining) delete connector;
    QLOG_DEBUG("free log4plus watch and configure thread ");
    QLOG_DEBUG("ready to quit ODBC ");
    return SQL_SUCCESS;
}

}  // namespace quintrel
