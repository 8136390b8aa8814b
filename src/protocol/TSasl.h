// SASL mechanisms of the client: the TSasl interface, TSaslClient over libsasl2 (PLAIN, GSSAPI), and the
// server's own mechanisms "CAS" (user and ticket) and "VELTRANE_TOKEN" (a token).
#pragma once

#include <sasl/sasl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quintrel {
namespace sasl {

// The libsasl2 callback list of one connection, in this order: SASL_CB_AUTHNAME (only when the user is not
// empty), SASL_CB_PASS (only when the password is not empty), SASL_CB_GETPATH, SASL_CB_LOG, SASL_CB_LIST_END.
// It owns the texts the callbacks hand out, so it must outlive every libsasl2 connection given its list
// (TSaslClient keeps it alive). The password copy is cleared on destruction.
class SaslCallbacks {
  public:
    SaslCallbacks(std::string user, std::string password, std::string pluginPath);
    ~SaslCallbacks();
    SaslCallbacks(const SaslCallbacks&) = delete;
    SaslCallbacks& operator=(const SaslCallbacks&) = delete;

    const sasl_callback_t* list() const { return callbacks_.data(); }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& pluginPath() const { return pluginPath_; }

  private:
    std::string user_;
    std::string password_;
    std::string pluginPath_;
    std::vector<sasl_callback_t> callbacks_;
};

// Clears and frees the password record that the SASL_CB_PASS callback last handed to libsasl2 on the
// calling thread. The next password callback on the thread, a TSaslClient destroyed on it and the thread's
// exit do the same.
void releaseSaslSecret();

// Where libsasl2's log messages go (level as libsasl2 gives it); without a sink they are dropped.
using SaslLogSink = void (*)(int level, const char* message);
void setSaslLogSink(SaslLogSink sink);

class TSasl {
  public:
    virtual ~TSasl() = default;

    // Answers a challenge (none for the initial response). The response stays valid until the next call or
    // the mechanism's destruction; a null response means an empty one.
    virtual const uint8_t* evaluateChallengeOrResponse(const uint8_t* challenge, uint32_t length,
                                                       uint32_t* responseLength) = 0;
    virtual std::string getMechanismName() { return std::string(); }
    virtual bool hasInitialResponse() { return false; }
    // True when the mechanism itself decides that the exchange is over (it may authenticate the server):
    // the peer's COMPLETE then counts only once the mechanism has completed on every token the peer sent.
    virtual bool completesItself() const { return false; }

    bool isComplete() const { return complete_; }

  protected:
    bool complete_ = false;
};

// A client mechanism run by libsasl2. The first evaluation starts the mechanism chosen from `mechanisms`,
// later ones step it; an empty challenge after the start gets an empty response without a step.
class TSaslClient : public TSasl {
  public:
    // Throws SaslServerImplException when `properties` is not empty or the connection cannot be created,
    // SaslClientImplException when the process-wide libsasl2 start-up fails. The first TSaslClient of the
    // process initialises libsasl2 with the plug-in path of its callbacks.
    TSaslClient(const std::string& mechanisms, const std::string& authorizationId, const std::string& service,
                const std::string& serverFQDN, const std::map<std::string, std::string>& properties,
                std::shared_ptr<const SaslCallbacks> callbacks);
    ~TSaslClient() override;
    TSaslClient(const TSaslClient&) = delete;
    TSaslClient& operator=(const TSaslClient&) = delete;

    const uint8_t* evaluateChallengeOrResponse(const uint8_t* challenge, uint32_t length,
                                               uint32_t* responseLength) override;
    // The mechanism libsasl2 chose (empty before the first evaluation).
    std::string getMechanismName() override { return chosenMechanism_; }
    bool hasInitialResponse() override { return true; }
    bool completesItself() const override { return true; }

  protected:
    const SaslCallbacks& callbacks() const { return *callbacks_; }

  private:
    std::string errorDetail() const;

    std::shared_ptr<const SaslCallbacks> callbacks_;
    sasl_conn_t* connection_ = nullptr;
    std::string mechanisms_;
    std::string authorizationId_;
    std::string chosenMechanism_;
    bool started_ = false;
};

// "CAS": every evaluation answers with the user name (AUTHNAME), one zero byte and the ticket (PASS).
// It never completes by itself: the server ends the exchange.
class TCasSaslClient : public TSaslClient {
  public:
    using TSaslClient::TSaslClient;
    ~TCasSaslClient() override;

    const uint8_t* evaluateChallengeOrResponse(const uint8_t* challenge, uint32_t length,
                                               uint32_t* responseLength) override;
    std::string getMechanismName() override { return "CAS"; }
    bool completesItself() const override { return false; }

  private:
    std::string response_;
};

// "VELTRANE_TOKEN": every evaluation answers with the token (PASS, up to its first zero byte).
// It never completes by itself: the server ends the exchange.
class TVeltraneTokenSaslClient : public TSaslClient {
  public:
    TVeltraneTokenSaslClient(const std::string& mechanisms, const std::string& authorizationId,
                             const std::string& service, const std::string& serverFQDN,
                             const std::map<std::string, std::string>& properties,
                             std::shared_ptr<const SaslCallbacks> callbacks);
    ~TVeltraneTokenSaslClient() override;

    const uint8_t* evaluateChallengeOrResponse(const uint8_t* challenge, uint32_t length,
                                               uint32_t* responseLength) override;
    std::string getMechanismName() override { return "VELTRANE_TOKEN"; }
    bool completesItself() const override { return false; }

  private:
    std::string token_;
};

}  // namespace sasl
}  // namespace quintrel
