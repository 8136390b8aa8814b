/*
 * Drives SASL client logins through libsasl2. SaslCallbacks owns the user, password and plug-in
 * path and builds the callback list that libsasl2 reads through pointers into those strings;
 * TSaslClient holds it through a shared_ptr, runs a single process-wide sasl_client_init, opens a
 * connection with the list, then starts and steps the mechanism through
 * evaluateChallengeOrResponse. TCasSaslClient and TVeltraneTokenSaslClient override that step and
 * answer from the callbacks' user and password without calling libsasl2's start or step. The
 * password record handed to libsasl2 lives in a thread_local slot that is wiped and freed at the
 * thread's next password callback, at releaseSaslSecret or at thread exit; password copies are
 * wiped with explicit_bzero when their owners are destroyed.
 */
#include "protocol/TSasl.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "protocol/SaslException.h"

namespace quintrel {
namespace sasl {
namespace {

// Overwrites every byte the string's storage holds, then empties it.
void clearSecretText(std::string& text) {
    // Growing to the capacity reaches bytes left from earlier, longer contents too: with size 10
    // and capacity 30, all 30 bytes are overwritten, not just 10.
    text.resize(text.capacity());
    if (!text.empty()) {
        explicit_bzero(&text[0], text.size());
    }
    text.clear();
}

// The password record handed to libsasl2 by the last password callback of a thread.
struct SecretSlot {
    sasl_secret_t* secret = nullptr;

    // Wipes the record's len data bytes before freeing it; the pointer is reset so a second
    // release does nothing.
    void release() {
        if (secret != nullptr) {
            explicit_bzero(secret->data, secret->len);
            std::free(secret);
            secret = nullptr;
        }
    }
    ~SecretSlot() { release(); }
};

SecretSlot& threadSecret() {
    // One slot per thread, destroyed and released when that thread exits.
    thread_local SecretSlot slot;
    return slot;
}

// SASL_CB_USER and SASL_CB_AUTHNAME answer the context text; SASL_CB_LANGUAGE answers nothing.
int simpleCallback(void* context, int id, const char** result, unsigned* length) {
    if (result == nullptr) {
        return SASL_BADPARAM;
    }
    switch (id) {
        case SASL_CB_USER:
        case SASL_CB_AUTHNAME: {
            if (context == nullptr) {
                return SASL_BADPARAM;
            }
            // The context is a std::string inside SaslCallbacks; the c_str pointer handed out
            // stays valid while that object lives and the string is not changed.
            const auto& text = *static_cast<const std::string*>(context);
            *result = text.c_str();
            if (length != nullptr) {
                *length = static_cast<unsigned>(text.size());
            }
            return SASL_OK;
        }
        case SASL_CB_LANGUAGE:
            *result = nullptr;
            if (length != nullptr) {
                *length = 0;
            }
            return SASL_OK;
        default:
            return SASL_BADPARAM;
    }
}

// Copies the password bytes as they are into a fresh record kept in the thread's slot.
int passwordCallback(sasl_conn_t* /*connection*/, void* context, int id, sasl_secret_t** secretOut) {
    if (id != SASL_CB_PASS || context == nullptr || secretOut == nullptr) {
        return SASL_BADPARAM;
    }
    const auto& password = *static_cast<const std::string*>(context);
    // Frees this thread's previous record first, so each thread holds at most one password copy at
    // a time.
    threadSecret().release();
    // sizeof(sasl_secret_t) holds the length field and one data byte, left zero after the copy.
    auto* secret = static_cast<sasl_secret_t*>(std::calloc(1, sizeof(sasl_secret_t) + password.size()));
    if (secret == nullptr) {
        return SASL_NOMEM;
    }
    // Raw bytes, zeros included: a 3-byte password gives len 3 and data[0..2].
    secret->len = password.size();
    std::memcpy(secret->data, password.data(), password.size());
    threadSecret().secret = secret;
    *secretOut = secret;
    return SASL_OK;
}

int pluginPathCallback(void* context, const char** path) {
    if (context == nullptr || path == nullptr) {
        return SASL_BADPARAM;
    }
    *path = static_cast<const std::string*>(context)->c_str();
    return SASL_OK;
}

// Atomic because setSaslLogSink may run on any thread while libsasl2 logs on others; logCallback
// loads it once per message.
std::atomic<SaslLogSink> saslLogSink{nullptr};

// Messages at SASL_LOG_PASS and above may carry passwords: they are dropped.
int logCallback(void* /*context*/, int level, const char* message) {
    if (message == nullptr) {
        return SASL_BADPARAM;
    }
    if (level >= SASL_LOG_PASS) {
        // Returns SASL_OK so that libsasl2 treats the dropped message as handled.
        return SASL_OK;
    }
    // An application's standard output is not ours to write: the messages go to the sink, or nowhere.
    if (SaslLogSink sink = saslLogSink.load()) sink(level, message);
    return SASL_OK;
}

template <typename Function>
sasl_callback_t callbackEntry(unsigned long id, Function* function, const void* context) {
    // libsasl2 keeps every callback as int(*)(void) and calls it with its real type.
    auto generic = reinterpret_cast<void (*)()>(function);
    // The context is only read by the callbacks; the const_cast just fits libsasl2's void* field.
    return sasl_callback_t{id, reinterpret_cast<int (*)()>(generic), const_cast<void*>(context)};
}

void* allocateMutex() {
    // nothrow: an allocation failure returns nullptr to libsasl2 instead of throwing through its C
    // code.
    return new (std::nothrow) std::mutex;
}

int lockMutex(void* mutex) {
    if (mutex == nullptr) {
        return -1;
    }
    // std::mutex::lock may throw; the error becomes -1 so that no exception crosses libsasl2's
    // frames.
    try {
        static_cast<std::mutex*>(mutex)->lock();
    } catch (...) {
        return -1;
    }
    return 0;
}

int unlockMutex(void* mutex) {
    if (mutex == nullptr) {
        return -1;
    }
    static_cast<std::mutex*>(mutex)->unlock();
    return 0;
}

void freeMutex(void* mutex) {
    delete static_cast<std::mutex*>(mutex);
}

// libsasl2 keeps the list given to sasl_client_init for the life of the process, so it must not point into
// any connection's callbacks: it holds a copy of the first plug-in path and the log callback only.
void initialiseSaslOnce(const SaslCallbacks& first) {
    static std::once_flag once;
    // If sasl_client_init fails, the exception leaves call_once without marking it done, so the
    // next TSaslClient tries again. Only the first successful caller's plug-in path enters the
    // global list; later paths apply through each connection's own list.
    std::call_once(once, [&first] {
        // Allocated and never deleted so libsasl2 can still call the path callback during static
        // destruction.
        static auto* pluginPath = new std::string;
        static sasl_callback_t globalCallbacks[3];
        *pluginPath = first.pluginPath();
        globalCallbacks[0] = callbackEntry(SASL_CB_GETPATH, &pluginPathCallback, pluginPath);
        globalCallbacks[1] = callbackEntry(SASL_CB_LOG, &logCallback, nullptr);
        globalCallbacks[2] = sasl_callback_t{SASL_CB_LIST_END, nullptr, nullptr};
        // Installed before sasl_client_init, so libsasl2's locks are std::mutex objects from the
        // start.
        sasl_set_mutex(&allocateMutex, &lockMutex, &unlockMutex, &freeMutex);
        int result = sasl_client_init(globalCallbacks);
        if (result != SASL_OK) {
            throw SaslClientImplException(sasl_errstring(result, nullptr, nullptr));
        }
    });
}

// A view of the string's bytes, valid only until that string changes or is destroyed.
const uint8_t* bytesOf(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

}  // namespace

// Affects the calling thread only; records made on other threads stay until those threads exit or
// call this.
void releaseSaslSecret() {
    threadSecret().release();
}

// An empty user or password adds no entry, so libsasl2 has no answer for it. Entries point at this
// object's own members, so the list is valid only as long as this object, which is why clients
// share it. LIST_END must stay last.
SaslCallbacks::SaslCallbacks(std::string user, std::string password, std::string pluginPath)
    : user_(std::move(user)), password_(std::move(password)), pluginPath_(std::move(pluginPath)) {
    if (!user_.empty()) {
        callbacks_.push_back(callbackEntry(SASL_CB_AUTHNAME, &simpleCallback, &user_));
    }
    if (!password_.empty()) {
        callbacks_.push_back(callbackEntry(SASL_CB_PASS, &passwordCallback, &password_));
    }
    callbacks_.push_back(callbackEntry(SASL_CB_GETPATH, &pluginPathCallback, &pluginPath_));
    callbacks_.push_back(callbackEntry(SASL_CB_LOG, &logCallback, nullptr));
    callbacks_.push_back(sasl_callback_t{SASL_CB_LIST_END, nullptr, nullptr});
}

SaslCallbacks::~SaslCallbacks() {
    // Only the password is wiped; the user and plug-in path are not secret.
    clearSecretText(password_);
}

TSaslClient::TSaslClient(const std::string& mechanisms, const std::string& authorizationId,
                         const std::string& service, const std::string& serverFQDN,
                         const std::map<std::string, std::string>& properties,
                         std::shared_ptr<const SaslCallbacks> callbacks)
    : callbacks_(std::move(callbacks)), mechanisms_(mechanisms), authorizationId_(authorizationId) {
    if (!callbacks_) {
        throw SaslServerImplException("No SASL callbacks given");
    }
    // Runs before the property check, so even a constructor that then throws has initialised the
    // library.
    initialiseSaslOnce(*callbacks_);
    if (!properties.empty()) {
        throw SaslServerImplException("Properties not yet supported");
    }
    // No local or remote address and no flags; the list stays valid because callbacks_ keeps the
    // SaslCallbacks alive for this client's life.
    int result = sasl_client_new(service.c_str(), serverFQDN.c_str(), nullptr, nullptr, callbacks_->list(), 0,
                                 &connection_);
    if (result != SASL_OK) {
        // The detail text of a created connection is read before it is disposed; a constructor
        // that throws gets no destructor run, so the connection must be disposed here.
        std::string message =
            connection_ != nullptr ? sasl_errdetail(connection_) : sasl_errstring(result, nullptr, nullptr);
        if (connection_ != nullptr) {
            sasl_dispose(&connection_);
        }
        throw SaslServerImplException(message);
    }
}

TSaslClient::~TSaslClient() {
    if (connection_ != nullptr) {
        sasl_dispose(&connection_);
    }
    // Frees the record only when this runs on the thread that made it.
    releaseSaslSecret();
}

std::string TSaslClient::errorDetail() const {
    const char* detail = sasl_errdetail(connection_);
    return detail != nullptr ? detail : "SASL failure";
}

const uint8_t* TSaslClient::evaluateChallengeOrResponse(const uint8_t* challenge, uint32_t length,
                                                        uint32_t* responseLength) {
    const char* response = nullptr;
    unsigned responseSize = 0;
    sasl_interact_t* interaction = nullptr;
    int result;
    // The first call ignores the challenge and lets libsasl2 pick from the mechanism list; the
    // pick is kept in chosenMechanism_.
    if (!started_) {
        const char* chosen = nullptr;
        result = sasl_client_start(connection_, mechanisms_.c_str(), &interaction, &response, &responseSize,
                                   &chosen);
        // Any other result, SASL_INTERACT included, throws, so every answer must come from the
        // callbacks.
        if (result != SASL_OK && result != SASL_CONTINUE) {
            throw SaslClientImplException(errorDetail());
        }
        started_ = true;
        if (chosen != nullptr) {
            chosenMechanism_ = chosen;
        }
    } else {
        // An empty challenge after the start sends nothing and leaves complete_ as it was.
        if (length == 0) {
            *responseLength = 0;
            return nullptr;
        }
        // libsasl2 expects a zero byte after the challenge.
        std::string terminated(reinterpret_cast<const char*>(challenge), length);
        // length is the challenge's own size; the zero byte from c_str lies just past it.
        result =
            sasl_client_step(connection_, terminated.c_str(), length, &interaction, &response, &responseSize);
        if (result != SASL_OK && result != SASL_CONTINUE) {
            throw SaslClientImplException(errorDetail());
        }
    }
    // Only SASL_OK marks the login complete; SASL_CONTINUE expects another challenge. The response
    // is returned as libsasl2 gave it, without a copy.
    complete_ = result == SASL_OK;
    *responseLength = responseSize;
    return reinterpret_cast<const uint8_t*>(response);
}

TCasSaslClient::~TCasSaslClient() {
    clearSecretText(response_);
}

const uint8_t* TCasSaslClient::evaluateChallengeOrResponse(const uint8_t* /*challenge*/, uint32_t /*length*/,
                                                           uint32_t* responseLength) {
    // Each call wipes the previous response, then builds user, a zero byte and the password: "u1"
    // and "pw" give 5 bytes.
    clearSecretText(response_);
    // Sized once so that the three appends fit without a reallocation.
    response_.reserve(callbacks().user().size() + 1 + callbacks().password().size());
    response_.append(callbacks().user());
    response_.push_back('\0');
    response_.append(callbacks().password());
    *responseLength = static_cast<uint32_t>(response_.size());
    return bytesOf(response_);
}

// The base constructor runs first, so callbacks() is set before token_ is built. Building token_
// from c_str stops at the first zero byte: a password "ab\0cd" gives the token "ab".
TVeltraneTokenSaslClient::TVeltraneTokenSaslClient(const std::string& mechanisms,
                                                   const std::string& authorizationId,
                                                   const std::string& service, const std::string& serverFQDN,
                                                   const std::map<std::string, std::string>& properties,
                                                   std::shared_ptr<const SaslCallbacks> callbacks)
    : TSaslClient(mechanisms, authorizationId, service, serverFQDN, properties, callbacks),
      token_(this->callbacks().password().c_str()) {}

TVeltraneTokenSaslClient::~TVeltraneTokenSaslClient() {
    clearSecretText(token_);
}

const uint8_t* TVeltraneTokenSaslClient::evaluateChallengeOrResponse(const uint8_t* /*challenge*/,
                                                                     uint32_t /*length*/,
                                                                     uint32_t* responseLength) {
    *responseLength = static_cast<uint32_t>(token_.size());
    // The same token answers every challenge; it stays valid until the client is destroyed, which
    // wipes it.
    return bytesOf(token_);
}

// A null sink makes logCallback drop every message.
void setSaslLogSink(SaslLogSink sink) {
    saslLogSink.store(sink);
}

}  // namespace sasl
}  // namespace quintrel
