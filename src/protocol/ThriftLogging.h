// Sends Thrift's own diagnostics (socket errors and the like, printed to stderr by default) and libsasl2's
// messages to the driver log.
#pragma once

namespace quintrel {

// Installs the driver log as Thrift's output function; call once, before the first connection.
void routeThriftOutputToLog();

}  // namespace quintrel
