/*
 * Turns a connection string, values passed apart from it and a data source's section into one map
 * keyed by canonical names. parseConnectionString splits the text, collects server session
 * settings, maps each known spelling through kKeyTable, fills gaps from the data source and then
 * from defaults, checks values, and narrows the required keys to what the chosen mechanism needs.
 * Every insertion uses emplace, so the first source to supply a key wins: given values, then the
 * text in its order, then the data source, then defaults. checkRequired and the connection-string
 * writers read the result afterwards.
 */
#include "driver/connection/QuintrelIdentifier.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "common/Installer.h"
#include "driver/handles/ODBCException.h"

namespace quintrel {
namespace {

// The constructor makes these required, and they are also looked up in a data source's section.
const char16_t* const kBaseKeys[] = {u"Driver", u"Database", u"Host",       u"Port",     u"Framed",
                                     u"Hive",   u"Mech",     u"Use_Escape", u"Transtype"};
// All of these become required at the start of each parse; at its end every one the mechanism does
// not need is erased.
const char16_t* const kMechanismKeys[] = {u"Password", u"User",  u"FQDN",  u"Kuser",
                                          u"Keytab",   u"Token", u"Ticket"};

// Transport keys: optional everywhere, read from the data source too; the client library defaults them.
const char16_t* const kTransportKeys[] = {u"SSL",        u"SSLCAFile",      u"SSLVerifyHost", u"SSLCertFile",
                                          u"SSLKeyFile", u"SSLKeyPassword", u"Transport",     u"HTTPPath"};
// Keys "HTTPHeader.<name>" (any case of the prefix) carry extra HTTP headers, kept with this prefix.
const char16_t* const kHttpHeaderPrefix = u"HTTPHeader.";

// The password of the anonymous login of mechanism NONE; read by the client library, which defaults it.
const char16_t* const kAnonymousPasswordKey = u"AnonymousPassword";

enum class ValueRule { Unchanged, AuthMech, ServerType };

struct KeyRow {
    const char16_t* stringKey;  // lower case, as the connection string is compared
    const char16_t* canonical;
    ValueRule rule;
};

// Several spellings share a canonical key (user and username, pwd and password, mech and
// hs2authmech); the first one met in the text is kept, because emplace leaves later ones out.
const KeyRow kKeyTable[] = {
    {u"dsn", u"DSN", ValueRule::Unchanged},
    {u"driver", u"Driver", ValueRule::Unchanged},
    {u"host", u"Host", ValueRule::Unchanged},
    {u"database", u"Database", ValueRule::Unchanged},
    {u"port", u"Port", ValueRule::Unchanged},
    {u"framed", u"Framed", ValueRule::Unchanged},
    {u"fqdn", u"FQDN", ValueRule::Unchanged},
    {u"kuser", u"Kuser", ValueRule::Unchanged},
    {u"keytab", u"Keytab", ValueRule::Unchanged},
    {u"krbconf", u"Krbconf", ValueRule::Unchanged},
    {u"user", u"User", ValueRule::Unchanged},
    {u"username", u"User", ValueRule::Unchanged},
    {u"password", u"Password", ValueRule::Unchanged},
    {u"pwd", u"Password", ValueRule::Unchanged},
    {u"mech", u"Mech", ValueRule::Unchanged},
    {u"hs2authmech", u"Mech", ValueRule::AuthMech},
    {u"hive", u"Hive", ValueRule::Unchanged},
    {u"hiveservertype", u"Hive", ValueRule::ServerType},
    {u"transtype", u"Transtype", ValueRule::Unchanged},
    {u"veltranetoken", u"Token", ValueRule::Unchanged},
    {u"casticket", u"Ticket", ValueRule::Unchanged},
    {u"use_escape", u"Use_Escape", ValueRule::Unchanged},
    {u"hs2krbrealm", u"Realm", ValueRule::Unchanged},
    {u"hs2hostfqdn", u"FQDN", ValueRule::Unchanged},
    {u"anonymouspassword", kAnonymousPasswordKey, ValueRule::Unchanged},
    {u"connecttimeout", u"ConnectTimeout", ValueRule::Unchanged},
    {u"readtimeout", u"ReadTimeout", ValueRule::Unchanged},
    {u"serverdialect", u"ServerDialect", ValueRule::Unchanged},
    {u"readahead", u"ReadAhead", ValueRule::Unchanged},
    {u"fetchblockbytes", u"FetchBlockBytes", ValueRule::Unchanged},
    {u"ssl", u"SSL", ValueRule::Unchanged},
    {u"sslcafile", u"SSLCAFile", ValueRule::Unchanged},
    {u"sslverifyhost", u"SSLVerifyHost", ValueRule::Unchanged},
    {u"sslcertfile", u"SSLCertFile", ValueRule::Unchanged},
    {u"sslkeyfile", u"SSLKeyFile", ValueRule::Unchanged},
    {u"sslkeypassword", u"SSLKeyPassword", ValueRule::Unchanged},
    {u"transport", u"Transport", ValueRule::Unchanged},
    {u"httppath", u"HTTPPath", ValueRule::Unchanged},
    // The names the completed connection string writes, so that it reads back as it was.
    {u"token", u"Token", ValueRule::Unchanged},
    {u"ticket", u"Ticket", ValueRule::Unchanged},
    {u"realm", u"Realm", ValueRule::Unchanged},
    {u"fieldbuffersize", u"FieldBufferSize", ValueRule::Unchanged},
    {u"strcolsize", u"StrColSize", ValueRule::Unchanged},
    {u"loglevel", u"LogLevel", ValueRule::Unchanged},
    {u"logpath", u"LogPath", ValueRule::Unchanged},
};

// Keys never required that the data source may give as well (Krbconf and Realm come from the connection
// string only).
const char16_t* const kOptionalDsnKeys[] = {kAnonymousPasswordKey, u"LogLevel",       u"LogPath",
                                            u"FieldBufferSize",    u"ConnectTimeout", u"ReadTimeout",
                                            u"ServerDialect",      u"ReadAhead",
                                            u"FetchBlockBytes",    u"StrColSize"};

const char16_t* const kSecretKeys[] = {u"Password", u"Token", u"Ticket", kAnonymousPasswordKey,
                                       u"SSLKeyPassword"};

// Per mechanism: the keys it needs beyond the base keys (the other mechanism keys are dropped).
struct MechRow {
    const char16_t* text;
    MechType type;
};
// Names are compared exactly, case included, so "kerberos" is refused by getMechTypeEnum.
const MechRow kMechTable[] = {
    {u"NONE", MECH_NONE},   {u"Kerberos", MECH_KERBEROS}, {u"LDAP", MECH_LDAP},
    {u"Token", MECH_TOKEN}, {u"Ticket", MECH_TICKET},
};

WString lowerAscii(WString text) {
    for (char16_t& c : text) {
        if (c < 128) c = static_cast<char16_t>(std::tolower(static_cast<int>(c)));
    }
    return text;
}

WString upperAscii(WString text) {
    for (char16_t& c : text) {
        if (c < 128) c = static_cast<char16_t>(std::toupper(static_cast<int>(c)));
    }
    return text;
}

// The canonical "HTTPHeader.<name>" of a header key, or empty when key is none.
WString httpHeaderKey(const WString& key) {
    const WString prefix = kHttpHeaderPrefix;
    // At least one character must follow the prefix. Example: "httpheader.X-Auth" becomes
    // "HTTPHeader.X-Auth", the name part keeping its case; "HTTPHeader." alone gives empty.
    if (key.size() <= prefix.size() || lowerAscii(key.substr(0, prefix.size())) != lowerAscii(prefix))
        return WString();
    return prefix + key.substr(prefix.size());
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

WString trimBlanks(const WString& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// One "key=value" of a connection string.
struct Piece {
    WString key;
    WString value;
    // Lets a server setting written as a bare "name" be told apart from "name=value": only the
    // latter is recorded with "=".
    bool hasEquals = false;
    bool malformed = false;  // a brace not closed, or text after the closing brace
};

// Splits a connection string by ODBC's rules: pieces separated by ";", blanks around keys and plain values
// dropped; a value in braces runs to its closing brace and may hold ";", "=" and blanks, "}}" standing for
// "}". A piece without "=" is its own key and value.
std::vector<Piece> splitConnectionString(const WString& text) {
    std::vector<Piece> pieces;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        size_t keyEnd = i;
        while (keyEnd < n && text[keyEnd] != u'=' && text[keyEnd] != u';') ++keyEnd;
        Piece piece;
        piece.key = trimBlanks(text.substr(i, keyEnd - i));
        // No "=" before the next ";" or the end: the piece's text is both key and value, and an
        // empty piece such as the middle of ";;" is skipped.
        if (keyEnd == n || text[keyEnd] == u';') {
            piece.value = piece.key;
            if (!piece.key.empty()) pieces.push_back(piece);
            i = keyEnd + 1;
            continue;
        }
        piece.hasEquals = true;
        size_t j = keyEnd + 1;
        while (j < n && isBlank(text[j])) ++j;
        if (j < n && text[j] == u'{') {
            bool closed = false;
            for (++j; j < n; ++j) {
                if (text[j] == u'}') {
                    if (j + 1 < n && text[j + 1] == u'}') {
                        piece.value += u'}';
                        ++j;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                piece.value += text[j];
            }
            while (j < n && isBlank(text[j])) ++j;
            // Only blanks may follow the closing brace before ";" or the end, and an unclosed
            // brace marks the piece too. Example: "PWD={a;}}b} ;Mech" gives PWD with value "a;}b",
            // then Mech with itself as value; "PWD={a}b;" is malformed.
            piece.malformed = !closed || (j < n && text[j] != u';');
            const size_t end = text.find(u';', j);
            i = end == WString::npos ? n : end + 1;
        } else {
            const size_t end = text.find(u';', j);
            // A plain value runs to the next ";" with its outer blanks trimmed, so "Port = 10000
            // ;" stores "10000"; it may hold "=".
            piece.value = trimBlanks(text.substr(j, end == WString::npos ? WString::npos : end - j));
            i = end == WString::npos ? n : end + 1;
        }
        pieces.push_back(piece);
    }
    return pieces;
}

// A value as a connection string writes it: in braces (with "}" doubled) when it would not read back as it
// is, or when `always`.
WString writtenValue(const WString& value, bool always) {
    // Braces are needed for ";", "{" or "}" anywhere, or for a leading or trailing blank that
    // splitting would trim. Example: "a}b" is written "{a}}b}", which splitConnectionString reads
    // back as "a}b".
    bool needsBraces = always;
    for (char16_t c : value) needsBraces = needsBraces || c == u';' || c == u'{' || c == u'}';
    needsBraces = needsBraces || (!value.empty() && (isBlank(value.front()) || isBlank(value.back())));
    if (!needsBraces) return value;
    WString out = u"{";
    for (char16_t c : value) {
        out += c;
        if (c == u'}') out += c;
    }
    return out + u"}";
}

// Keys whose values are switches, stored as "1" or "0".
const char16_t* const kSwitchKeys[] = {u"SSL", u"SSLVerifyHost", u"Framed", u"ReadAhead"};

// RFC 7230 token characters, the only ones a header name may have.
bool isTokenCharacter(char16_t c) {
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
    // The c != 0 test matters because strchr matches the terminator of its own string when asked
    // for NUL.
    return c < 128 && std::strchr("!#$%&'*+-.^_`|~", static_cast<char>(c)) != nullptr && c != 0;
}

// CR, LF, NUL and the other control characters (a tab is allowed where blanks are).
bool hasControlCharacter(const WString& text, bool tabAllowed) {
    for (char16_t c : text) {
        if ((c < 0x20 && !(tabAllowed && c == u'\t')) || c == 0x7F) return true;
    }
    return false;
}

const KeyRow* findKey(const WString& key) {
    // Linear scan with the key lower-cased, so "PWD" and "pwd" both find the Password row; null
    // for keys the driver does not read, which the parse then ignores.
    WString lower = lowerAscii(key);
    for (const KeyRow& row : kKeyTable) {
        if (lower == row.stringKey) return &row;
    }
    return nullptr;
}

WString applyRule(ValueRule rule, const WString& value) {
    // Numeric codes of the alternative spellings: hs2authmech 1 gives Kerberos, 3 gives LDAP and
    // any other value gives NONE; hiveservertype 1 gives Hive Server 1, anything else Hive Server
    // 2.
    switch (rule) {
        case ValueRule::AuthMech:
            if (value == u"1") return u"Kerberos";
            if (value == u"3") return u"LDAP";
            return u"NONE";
        case ValueRule::ServerType:
            return value == u"1" ? u"Hive Server 1" : u"Hive Server 2";
        default:
            return value;
    }
}

}  // namespace

QuintrelIdentifier::QuintrelIdentifier() {
    for (const char16_t* key : kBaseKeys) requiredKeys_.insert(key);
}

MechType QuintrelIdentifier::getMechTypeEnum(const WString& text) {
    for (const MechRow& row : kMechTable) {
        if (text == row.text) return row.type;
    }
    THROW_ODBC(MYERR_HY000, u"Not supported mechanism type!");
}

std::vector<QuintrelIdentifier::AcceptedKey> QuintrelIdentifier::acceptedKeys() {
    // The keys a data source's section can supply, the same lists parseConnectionString searches
    // there; header keys, found there by listing key names, have no row in kKeyTable.
    std::set<WString> fromDsn;
    for (const char16_t* key : kBaseKeys) fromDsn.insert(key);
    for (const char16_t* key : kMechanismKeys) fromDsn.insert(key);
    for (const char16_t* key : kOptionalDsnKeys) fromDsn.insert(key);
    for (const char16_t* key : kTransportKeys) fromDsn.insert(key);
    std::vector<AcceptedKey> keys;
    for (const KeyRow& row : kKeyTable) {
        // A row counts as read from the data source only when its spelling is its canonical name
        // lower-cased: "pwd" maps to Password, but a section is never searched for "pwd".
        bool canonicalSpelling = lowerAscii(row.canonical) == row.stringKey;
        keys.push_back(
            {row.stringKey, row.canonical, true, canonicalSpelling && fromDsn.count(row.canonical) != 0});
    }
    return keys;
}

bool QuintrelIdentifier::isSecretKey(const WString& canonicalKey) {
    for (const char16_t* key : kSecretKeys) {
        if (canonicalKey == key) return true;
    }
    // Gateways take credentials in headers.
    return !httpHeaderKey(canonicalKey).empty();
}

void QuintrelIdentifier::parseConnectionString(const WString& text, const Settings& given) {
    settings_.clear();
    // Empty given values are dropped, so they neither block the text's value nor count as present.
    for (const auto& [key, value] : given) {
        if (!value.empty()) settings_.emplace(key, value);
    }
    // Every mechanism key is required while the data source is read, so its section is searched
    // for each of them.
    for (const char16_t* key : kMechanismKeys) requiredKeys_.insert(key);

    const std::vector<Piece> pieces = splitConnectionString(text);
    // First pass: a malformed piece fails the whole parse even when its key is unknown, and pieces
    // naming server settings are collected as "key=value" or the bare key.
    for (const Piece& piece : pieces) {
        // Nothing after a broken brace can be trusted to be what it seems.
        if (piece.malformed) {
            THROW_ODBC(MYERR_HY000, u"Invalid connection string: the value of " + piece.key +
                                        u" opens a brace that is not closed where the value ends");
        }
        if (!isServerSettingName(piece.key)) continue;
        // A session setting is sent as one statement.
        if (piece.value.find(u';') != WString::npos || hasControlCharacter(piece.value, true)) {
            THROW_ODBC(MYERR_HY024,
                       u"Invalid value for " + piece.key + u": a session setting holds no \";\"");
        }
        serverSettings_.insert(piece.hasEquals ? piece.key + u"=" + piece.value : piece.key);
    }
    // Second pass: header keys are stored under the canonical prefix, known keys under their
    // canonical names with the value rule applied, and empty values and unknown keys are skipped.
    for (const Piece& piece : pieces) {
        const WString& key = piece.key;
        const WString& value = piece.value;
        if (value.empty()) continue;
        const WString header = httpHeaderKey(key);
        if (!header.empty()) {
            settings_.emplace(header, value);
            continue;
        }
        const KeyRow* row = findKey(key);
        if (!row) continue;
        settings_.emplace(row->canonical, applyRule(row->rule, value));
    }

    auto dsn = settings_.find(u"DSN");
    if (dsn != settings_.end()) {
        const WString dsnName = dsn->second;
        // The section is searched for the required keys as they stand (base keys plus every
        // mechanism key), then the optional and transport keys; a value found there fills only
        // keys still absent.
        std::vector<WString> dsnKeys(requiredKeys_.begin(), requiredKeys_.end());
        for (const char16_t* key : kOptionalDsnKeys) dsnKeys.push_back(key);
        for (const char16_t* key : kTransportKeys) dsnKeys.push_back(key);
        for (const WString& key : dsnKeys) {
            WString value = readDsnValue(dsnName, key);
            if (!value.empty()) settings_.emplace(key, value);
        }
        // Header names are open-ended, so they are found by listing the section's key names; the
        // part after the prefix keeps the section's spelling.
        for (const WString& key : readDsnKeyNames(dsnName)) {
            const WString header = httpHeaderKey(key);
            if (header.empty()) continue;
            WString value = readDsnValue(dsnName, key);
            if (!value.empty()) settings_.emplace(header, value);
        }
        for (const WString& setting : readDsnServerSettings(dsnName)) serverSettings_.insert(setting);
    }

    // Defaults come last and fill only absent keys. Transtype's empty default makes it present for
    // hasKey, and it is written back as "TRANSTYPE=;".
    const std::pair<const char16_t*, WString> defaults[] = {
        {u"Port", u"10000"}, {u"Framed", u"0"},        {u"Driver", driverName()}, {u"Database", u"default"},
        {u"Mech", u"NONE"},  {u"Use_Escape", u"true"}, {u"Transtype", u""},
    };
    for (const auto& [key, value] : defaults) settings_.emplace(key, value);

    checkValues();
    // Mech always exists by now thanks to its default, so operator[] inserts nothing; a value
    // outside kMechTable throws here.
    mechType_ = getMechTypeEnum(settings_[u"Mech"]);

    std::vector<const char16_t*> needed;
    switch (mechType_) {
        case MECH_NONE:
            break;
        case MECH_KERBEROS:
            if (hasKey(u"FQDN")) {
                needed = {u"FQDN"};
            } else {
                needed = {u"Kuser", u"Keytab"};
            }
            break;
        case MECH_LDAP:
            needed = {u"User", u"Password"};
            break;
        case MECH_TOKEN:
            needed = {u"Token"};
            break;
        case MECH_TICKET:
            needed = {u"Ticket"};
            break;
    }
    // Mechanism keys not in needed are erased, so NONE requires no credential. Example: LDAP keeps
    // User and Password and drops FQDN, Kuser, Keytab, Token and Ticket.
    for (const char16_t* key : kMechanismKeys) {
        bool keep = false;
        for (const char16_t* n : needed) keep = keep || WString(n) == key;
        if (!keep) requiredKeys_.erase(key);
    }
}

void QuintrelIdentifier::checkValues() {
    // Switch values are rewritten in place to "1" or "0" as parseSwitch decides from their UTF-8
    // form; any spelling it refuses fails the parse.
    for (const char16_t* key : kSwitchKeys) {
        auto found = settings_.find(key);
        if (found == settings_.end()) continue;
        bool on = false;
        if (!parseSwitch(toUtf8(found->second), on)) {
            THROW_ODBC(MYERR_HY024, u"Invalid value for " + found->first +
                                        u": use 1 or 0, true or false, yes or no, on or off");
        }
        found->second = on ? u"1" : u"0";
    }
    const WString prefix = kHttpHeaderPrefix;
    // Header keys sort together in the map, so the scan starts at the prefix and stops at the
    // first key without it; the exact-case compare matches how httpHeaderKey stores them.
    for (auto it = settings_.lower_bound(prefix); it != settings_.end() && it->first.rfind(prefix, 0) == 0;
         ++it) {
        const WString name = it->first.substr(prefix.size());
        bool token = !name.empty();
        for (char16_t c : name) token = token && isTokenCharacter(c);
        if (!token) {
            THROW_ODBC(MYERR_HY024, u"Invalid key " + it->first +
                                        u": a header name is letters, digits and !#$%&'*+-.^_`|~");
        }
        if (hasControlCharacter(it->second, true)) {
            THROW_ODBC(MYERR_HY024,
                       u"Invalid value for " + it->first + u": control characters (CR, LF, NUL)");
        }
    }
    // Sent inside a "set" statement of its own.
    auto transtype = settings_.find(u"Transtype");
    if (transtype != settings_.end() &&
        (transtype->second.find(u';') != WString::npos || hasControlCharacter(transtype->second, true))) {
        THROW_ODBC(MYERR_HY024, u"Invalid value for Transtype: \";\" or control characters");
    }
    auto path = settings_.find(u"HTTPPath");
    if (path != settings_.end()) {
        // Unlike the other checked values, HTTPPath refuses tabs as well as spaces.
        bool clean = !hasControlCharacter(path->second, false);
        for (char16_t c : path->second) clean = clean && c != u' ';
        if (!clean) THROW_ODBC(MYERR_HY024, u"Invalid value for HTTPPath: blanks or control characters");
    }
}

WString QuintrelIdentifier::getValue(const WString& key) const {
    auto it = settings_.find(key);
    return it == settings_.end() ? WString() : it->second;
}

// requiredKeys_ is a set, so keys are tried in sorted order and the first missing one is reported.
// Example: LDAP with neither User nor Password reports Password with 28000, since it sorts before
// User.
bool QuintrelIdentifier::checkRequired(WString& missingKey, int& errorId) const {
    // Under LDAP missing credentials are an authorization failure, whatever else is missing too.
    if (mechType_ == MECH_LDAP) {
        for (const WString& key : requiredKeys_) {
            if ((key == u"User" || key == u"Password") && !hasKey(key)) {
                missingKey = key;
                errorId = MYERR_28000;
                return false;
            }
        }
    }
    for (const WString& key : requiredKeys_) {
        if (hasKey(key)) continue;
        missingKey = key;
        errorId = MYERR_HY000;
        return false;
    }
    return true;
}

WString QuintrelIdentifier::connectionString(bool withSecrets) const {
    WString out;
    // Each key is upper-cased up to the header prefix, so "HTTPHeader.X-Auth" is written
    // "HTTPHEADER.X-Auth" and reads back to the same key through httpHeaderKey; other keys read
    // back through findKey's lower-casing.
    for (const auto& [key, value] : settings_) {
        if (!withSecrets && isSecretKey(key)) continue;
        // A header's name keeps its case: it must read back as the same key.
        const size_t nameAt = httpHeaderKey(key).empty() ? key.size() : WString(kHttpHeaderPrefix).size();
        out += upperAscii(key.substr(0, nameAt)) + key.substr(nameAt) + u"=" +
               writtenValue(value, key == u"Driver" && !value.empty()) + u";";
    }
    return out;
}

WString QuintrelIdentifier::toConnectionString() const {
    return connectionString(true);
}

WString QuintrelIdentifier::toLogString() const {
    return connectionString(false);
}

// Works on the raw text, not on parsed settings: each piece keeps its own spelling, a secret or
// header piece keeps only "key=", other values get braces only where needed, and pieces are joined
// with ";" without a trailing one.
WString QuintrelIdentifier::withoutSecrets(const WString& connectionString) {
    WString out;
    for (const Piece& piece : splitConnectionString(connectionString)) {
        if (!out.empty()) out += u";";
        const KeyRow* row = findKey(piece.key);
        if ((row && isSecretKey(row->canonical)) || !httpHeaderKey(piece.key).empty()) {
            out += piece.key + u"=";
        } else if (piece.hasEquals) {
            out += piece.key + u"=" + writtenValue(piece.value, false);
        } else {
            out += piece.key;
        }
    }
    return out;
}

}  // namespace quintrel
