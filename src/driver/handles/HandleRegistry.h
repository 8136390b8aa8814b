// The driver's live handles: every environment, connection, statement and descriptor is listed from its
// construction to its destruction, with its kind, so that an exported function can tell one of its own
// handles from anything else (a freed handle, another library's handle) without dereferencing it.
#pragma once

#include <sql.h>

namespace quintrel {

enum class HandleKind : unsigned char {
    Env = SQL_HANDLE_ENV,
    Dbc = SQL_HANDLE_DBC,
    Stmt = SQL_HANDLE_STMT,
    Desc = SQL_HANDLE_DESC,
};

// True when `handle` is a live handle of this kind.
bool isLiveHandle(const void* handle, HandleKind kind) noexcept;

// Lists its owner for as long as it exists; a member of each handle class.
class HandleRegistration {
  public:
    HandleRegistration(const void* handle, HandleKind kind);
    ~HandleRegistration();
    HandleRegistration(const HandleRegistration&) = delete;
    HandleRegistration& operator=(const HandleRegistration&) = delete;

  private:
    const void* handle_;
};

}  // namespace quintrel
