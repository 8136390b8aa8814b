// SASL failures. They derive from TTransportException so that a caller catching transport errors catches
// every authentication failure as well.
#pragma once

#include <thrift/transport/TTransportException.h>

#include <string>

namespace quintrel {
namespace sasl {

class SaslException : public apache::thrift::transport::TTransportException {
  public:
    explicit SaslException(const std::string& message)
        : apache::thrift::transport::TTransportException(message) {}
};

// A failure reported by the SASL library while authenticating (start, step, initialisation).
class SaslClientImplException : public SaslException {
  public:
    explicit SaslClientImplException(const std::string& message) : SaslException(message) {}
};

// A failure setting up a SASL connection (bad properties, connection creation).
class SaslServerImplException : public SaslException {
  public:
    explicit SaslServerImplException(const std::string& message) : SaslException(message) {}
};

// The server did not prove its identity: the mechanism never completed on what it sent.
class ServerNotAuthenticated : public SaslException {
  public:
    explicit ServerNotAuthenticated(const std::string& message) : SaslException(message) {}
};

}  // namespace sasl
}  // namespace quintrel
