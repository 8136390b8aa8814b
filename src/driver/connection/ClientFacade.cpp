/*
 * Keeps the facade table in use behind an atomic pointer that starts at the client library's
 * functions; storing null returns to them, so a reader never gets null.
 */
#include "driver/connection/ClientFacade.h"

#include <atomic>

namespace quintrel {
namespace {

const ClientFacade kClientLibrary = {DBOpenConnection, DBCloseConnection, DBCreateOperation,
                                     DBDestroyOperationHandler, DBExecute};

std::atomic<const ClientFacade*> current{&kClientLibrary};

}  // namespace

const ClientFacade& clientFacade() {
    return *current.load();
}

void setClientFacade(const ClientFacade* facade) {
    current.store(facade ? facade : &kClientLibrary);
}

}  // namespace quintrel
