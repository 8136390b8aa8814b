// The client-library calls the connection layer makes, gathered in one table so that tests can stand in
// for the server.
#pragma once

#include "HiveClient2/hiveclient.h"

namespace quintrel {

struct ClientFacade {
    decltype(&DBOpenConnection) openConnection;
    decltype(&DBCloseConnection) closeConnection;
    decltype(&DBCreateOperation) createOperation;
    decltype(&DBDestroyOperationHandler) destroyOperation;
    decltype(&DBExecute) execute;
};

// The table in use: the client library's functions unless a test replaced them.
const ClientFacade& clientFacade();

// Replaces the table (the object must outlive its use); null restores the client library's functions.
void setClientFacade(const ClientFacade* facade);

}  // namespace quintrel
