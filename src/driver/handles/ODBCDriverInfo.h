// The SQLGetInfo answers of a connection, loaded from a fixed table.
#pragma once

#include "driver/handles/OdbcObject.h"

namespace quintrel {

class ODBCDriverInfo : public OdbcObject {
  public:
    ODBCDriverInfo();
    static const attrRow* table(int& count);
};

}  // namespace quintrel
