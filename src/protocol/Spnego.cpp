/*
 * Builds and checks Kerberos logins for HTTP "Negotiate" headers through GSSAPI, with OpenSSL's
 * EVP_EncodeBlock and EVP_DecodeBlock for base64. ClientLogin::authorization opens a fresh
 * security context that asks for mutual authentication and keeps its credential, name and context
 * in a Resources holder owned by context_. verifyReply feeds the server's token into that same
 * context, so it must follow authorization, and drops the context once the server is proven.
 * acceptToken is the server side: it accepts one token with a short-lived context and returns the
 * client principal before its '@'. Resources releases every handle on every exit, including thrown
 * errors.
 */
#include "protocol/Spnego.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quintrel::spnego {
namespace {

// The mechanism named in both gss_init_sec_context calls; verifyReply must pass the same one as
// authorization so the second call continues the context the first opened.
gss_OID_desc kSpnegoOid = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

// Joins GSSAPI's texts for the major code, then the mechanism's minor code, with ": ". One code
// can yield several messages, fetched while gss_display_status leaves `context` non-zero; a
// failing display call ends that code's loop but keeps the text gathered so far.
std::string statusText(OM_uint32 major, OM_uint32 minor) {
    std::string text;
    for (int type : {GSS_C_GSS_CODE, GSS_C_MECH_CODE}) {
        const OM_uint32 code = type == GSS_C_GSS_CODE ? major : minor;
        OM_uint32 context = 0;
        do {
            OM_uint32 ignored = 0;
            gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
            if (GSS_ERROR(gss_display_status(&ignored, code, type, GSS_C_NO_OID, &context, &message))) break;
            if (!text.empty()) text += ": ";
            text.append(static_cast<const char*>(message.value), message.length);
            gss_release_buffer(&ignored, &message);
        } while (context != 0);
    }
    return text;
}

std::string encode(const void* data, size_t length) {
    // Four characters per started group of three bytes, plus the terminator EVP_EncodeBlock
    // writes: 5 bytes need 4 * 2 + 1 = 9. The returned n leaves the terminator out.
    std::vector<unsigned char> out(4 * ((length + 2) / 3) + 1);
    const int n =
        EVP_EncodeBlock(out.data(), static_cast<const unsigned char*>(data), static_cast<int>(length));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

std::string decode(const std::string& text) {
    // Anything empty or not a multiple of 4 characters returns "", which both callers treat as a
    // refused token.
    if (text.empty() || text.size() % 4 != 0) return std::string();
    std::vector<unsigned char> out(text.size());
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return std::string();
    size_t size = static_cast<size_t>(n);
    // EVP_DecodeBlock counts padding as decoded zero bytes, so each trailing '=' drops one: an
    // 8-character text ending in "==" decodes to 6 bytes, trimmed to 4.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
    return std::string(reinterpret_cast<const char*>(out.data()), size);
}

// Releases what the GSSAPI calls hand out.
struct Resources {
    // Each handle starts at GSSAPI's "none" value, so the destructor releases only what a call
    // actually filled in.
    gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
    gss_name_t name = GSS_C_NO_NAME;
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    ~Resources() {
        OM_uint32 minor = 0;
        if (credential != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &credential);
        if (name != GSS_C_NO_NAME) gss_release_name(&minor, &name);
        if (context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        gss_release_buffer(&minor, &output);
    }
};

}  // namespace

// Keeps Resources out of the header; the defaulted destructor below sits here, where Context is
// complete, as std::unique_ptr needs.
struct ClientLogin::Context {
    Resources r;
};

ClientLogin::ClientLogin(std::string service, std::string host, std::string ccache)
    : service_(std::move(service)), host_(std::move(host)), ccache_(std::move(ccache)) {}

ClientLogin::~ClientLogin() = default;

std::string ClientLogin::authorization() {
    // Each call replaces any earlier context and destroys its handles, so verifyReply only ever
    // checks the latest login.
    context_ = std::make_unique<Context>();
    Resources& r = context_->r;
    OM_uint32 minor = 0;
    OM_uint32 major = 0;
    // With a named cache the credential comes from it; otherwise r.credential stays empty and
    // GSSAPI uses its default credentials.
    if (!ccache_.empty()) {
        gss_key_value_element_desc element = {"ccache", ccache_.c_str()};
        gss_key_value_set_desc store = {1, &element};
        major = gss_acquire_cred_from(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                      GSS_C_INITIATE, &store, &r.credential, nullptr, nullptr);
        if (GSS_ERROR(major)) throw std::runtime_error("Kerberos credentials: " + statusText(major, minor));
    }
    // A host-based service name, for example "HTTP" and "host1" give "HTTP@host1".
    const std::string target = service_ + "@" + host_;
    gss_buffer_desc targetBuffer = {target.size(), const_cast<char*>(target.data())};
    major = gss_import_name(&minor, &targetBuffer, GSS_C_NT_HOSTBASED_SERVICE, &r.name);
    if (GSS_ERROR(major)) throw std::runtime_error("Kerberos service name: " + statusText(major, minor));
    // First step: no input token. A result that still needs the server's reply is not an error
    // here; only GSS_ERROR throws.
    major = gss_init_sec_context(&minor, r.credential, &r.context, r.name, &kSpnegoOid, GSS_C_MUTUAL_FLAG, 0,
                                 GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr, &r.output, nullptr,
                                 nullptr);
    if (GSS_ERROR(major)) throw std::runtime_error("SPNEGO: " + statusText(major, minor));
    const std::string header = "Negotiate " + encode(r.output.value, r.output.length);
    // Emptied at once so verifyReply's call fills a fresh output buffer.
    gss_release_buffer(&minor, &r.output);
    return header;
}

void ClientLogin::verifyReply(const std::string& wwwAuthenticate) {
    const std::string scheme = "Negotiate ";
    // Also fails when no login is pending: authorization never ran, or the login was already
    // verified and context_ reset.
    if (!context_ || wwwAuthenticate.compare(0, scheme.size(), scheme) != 0) {
        throw std::runtime_error(
            "the server accepted the Kerberos login without proving itself (no "
            "Negotiate token in its reply): the server is not authenticated");
    }
    const std::string token = decode(wwwAuthenticate.substr(scheme.size()));
    if (token.empty())
        throw std::runtime_error(
            "the server's Negotiate token is not base64: the server is not authenticated");
    Resources& r = context_->r;
    OM_uint32 minor = 0;
    OM_uint32 flags = 0;
    gss_buffer_desc input = {token.size(), const_cast<char*>(token.data())};
    const OM_uint32 major =
        gss_init_sec_context(&minor, r.credential, &r.context, r.name, &kSpnegoOid, GSS_C_MUTUAL_FLAG, 0,
                             GSS_C_NO_CHANNEL_BINDINGS, &input, nullptr, &r.output, &flags, nullptr);
    // Success needs both a completed context and the mutual flag granted; a result that still
    // needs more rounds is reported as "login not complete".
    if (major != GSS_S_COMPLETE || (flags & GSS_C_MUTUAL_FLAG) == 0) {
        throw std::runtime_error(
            "the server's Negotiate token does not prove it: " +
            (GSS_ERROR(major) ? statusText(major, minor) : std::string("login not complete")) +
            ": the server is not authenticated");
    }
    // A verified login is used up: a second verifyReply without a new authorization throws.
    context_.reset();
}

std::string acceptToken(const std::string& base64Token, std::string* replyToken) {
    const std::string token = decode(base64Token);
    if (token.empty()) return std::string();
    Resources r;
    OM_uint32 minor = 0;
    gss_buffer_desc input = {token.size(), const_cast<char*>(token.data())};
    // No credential given, so the default acceptor credentials are used; the context and client
    // name land in r and are released on return.
    const OM_uint32 major =
        gss_accept_sec_context(&minor, &r.context, GSS_C_NO_CREDENTIAL, &input, GSS_C_NO_CHANNEL_BINDINGS,
                               &r.name, nullptr, &r.output, nullptr, nullptr, nullptr);
    // Only a context completed by this single token is accepted; a token that needs further rounds
    // gets "".
    if (major != GSS_S_COMPLETE) return std::string();
    // Set before the principal is read, so replyToken may already hold a value when a failing
    // gss_display_name later makes the result "".
    if (replyToken != nullptr) {
        *replyToken = r.output.length == 0 ? std::string() : encode(r.output.value, r.output.length);
    }
    gss_buffer_desc display = GSS_C_EMPTY_BUFFER;
    if (GSS_ERROR(gss_display_name(&minor, r.name, &display, nullptr))) return std::string();
    std::string principal(static_cast<const char*>(display.value), display.length);
    gss_release_buffer(&minor, &display);
    // Strips the realm: "user@REALM" gives "user"; a name with no '@' comes back whole, as find
    // returns npos.
    return principal.substr(0, principal.find('@'));
}

}  // namespace quintrel::spnego
