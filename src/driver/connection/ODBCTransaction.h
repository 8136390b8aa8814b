// End of transaction: "commit" and "rollback" run on the server through an operation of the connection.
#pragma once

#include <sql.h>

class HiveOperation;

namespace quintrel {

class ODBCConnector;

class ODBCTransaction {
  public:
    // Takes ownership of the operation.
    ODBCTransaction(HiveOperation* operation, ODBCConnector* connector)
        : operation_(operation), connector_(connector) {}
    ODBCTransaction(const ODBCTransaction&) = delete;
    ODBCTransaction& operator=(const ODBCTransaction&) = delete;

    SQLRETURN commitTran();
    SQLRETURN rollbackTran();

    HiveOperation* operation() const { return operation_; }

  private:
    SQLRETURN run(const char16_t* statement, const char16_t* failure);

    HiveOperation* operation_;
    ODBCConnector* connector_;
};

}  // namespace quintrel
