// The environment handle: its attributes and the list of connections allocated on it.
#pragma once

#include <list>
#include <mutex>

#include "driver/handles/HandleRegistry.h"
#include "driver/handles/OdbcObject.h"

namespace quintrel {

class ODBCConnector;

// Environment handle; free() deletes the connections it lists, and the destructor calls free().
class ODBCEnv : public OdbcObject {
  public:
    ODBCEnv() = default;
    ~ODBCEnv() override;

    SQLRETURN sqlAllocEnv();
    SQLRETURN sqlSetEnvAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength);
    SQLRETURN sqlGetEnvAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                            SQLINTEGER* stringLengthPtr);
    SQLRETURN sqlEndTran(SQLSMALLINT completionType);

    void add(ODBCConnector* connector);
    void remove(ODBCConnector* connector);
    SQLRETURN free();
    size_t connectionCount();

  private:
    // Raw pointers, in the order add() was called; guarded by mutex_.
    std::list<ODBCConnector*> connections_;
    std::mutex mutex_;
    // Built with this environment's address and the Env kind whenever an ODBCEnv is constructed.
    HandleRegistration registration_{this, HandleKind::Env};
};

}  // namespace quintrel
