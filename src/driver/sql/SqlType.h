// Class of a normalised statement, and the kind of an insert or delete.
#pragma once

namespace quintrel {

enum _sqltype {
    SQLTYPE_QUERY = 0,     // select, set and every statement not recognised
    SQLTYPE_DML = 1,       // insert, update, delete
    SQLTYPE_NONQUERY = 2,  // use, create, truncate, drop, rollback, commit, load, alter
    SQLTYPE_CALL = 3,      // call
    SQLTYPE_INSERT = 4,    // kind of an insert
    SQLTYPE_DELETE = 5,    // kind of a delete
};

}  // namespace quintrel
