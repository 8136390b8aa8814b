/*
 * The connection handle: it turns the plain, driver-completed (optionally through a setup-library
 * dialog) and browse connect calls into settings for the client library, opens a server session
 * through the facade table, and keeps the session's current database in step with catalog
 * attributes and single "use" statements. sqlAllocConnect must run first, since it builds the
 * attribute table and driver info that the attribute and info calls read. The statements of the
 * connection sit in a mutex-guarded list; sqlDisconnect and the destructor free them before the
 * session goes. The operation made in connect carries the "use" statements and commits until
 * sqlDisconnect destroys it.
 */
#include "driver/connection/ODBCConnector.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "common/Installer.h"
#include "common/SqlLexer.h"
#include "driver/connection/ClientFacade.h"
#include "driver/connection/ODBCTransaction.h"
#include "driver/handles/ODBCEnv.h"
#include "driver/statement/ODBCStatement.h"

namespace quintrel {
namespace {

// The connection attributes the table is built from in sqlAllocConnect, each with its storage
// type; the text ones, such as the current catalog, start as empty UTF-16 text.
const attrRow kConnectionAttributes[] = {
    {SQL_ATTR_ACCESS_MODE, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_ASYNC_ENABLE, AttrType::UInt64, nullptr, 0, nullptr},
    {SQL_ATTR_AUTO_IPD, AttrType::UInt32, nullptr, 1, nullptr},
    {SQL_ATTR_AUTOCOMMIT, AttrType::UInt32, nullptr, 1, nullptr},
    {SQL_ATTR_CONNECTION_DEAD, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_CONNECTION_TIMEOUT, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_CURRENT_CATALOG, AttrType::WText, u"", 0, nullptr},
    {SQL_ATTR_ENLIST_IN_DTC, AttrType::Pointer, nullptr, 0, nullptr},
    {SQL_ATTR_LOGIN_TIMEOUT, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_METADATA_ID, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_ODBC_CURSORS, AttrType::UInt64, nullptr, 2, nullptr},
    {SQL_ATTR_PACKET_SIZE, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_QUIET_MODE, AttrType::Pointer, nullptr, 0, nullptr},
    {SQL_ATTR_TRACE, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_TRACEFILE, AttrType::WText, u"", 0, nullptr},
    {SQL_ATTR_TRANSLATE_LIB, AttrType::WText, u"", 0, nullptr},
    {SQL_ATTR_TRANSLATE_OPTION, AttrType::UInt32, nullptr, 0, nullptr},
    {SQL_ATTR_TXN_ISOLATION, AttrType::UInt32, nullptr, 0, nullptr},
};

// The size handed to every client-library call together with clientError_, the same message limit
// the fallback functions clamp to.
constexpr size_t kClientErrorCapacity = MAX_HIVE_ERR_MSG_LEN;

// "Parameter <key> is missing".
std::string missingText(const WString& key) {
    return "Parameter " + toUtf8(key) + " is missing";
}

// The whole text of an integer that fits 32 bits (optional sign, digits only).
bool parseInt32(const WString& text, int32_t& value) {
    size_t i = 0;
    bool negative = false;
    // A leading sign is consumed; an empty text or a lone sign leaves nothing to read and fails at
    // the next check.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == text.size()) return false;
    int64_t number = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        number = number * 10 + (text[i] - u'0');
        // Stops once the magnitude passes 2147483648, so the int64 never overflows however many
        // digits follow; "-2147483648" reaches exactly that and is accepted, while "2147483648"
        // passes here but fails the range check below.
        if (number > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) number = -number;
    if (number > INT32_MAX || number < INT32_MIN) return false;
    value = static_cast<int32_t>(number);
    return true;
}

// The database a "use <name>" statement switches to; empty for any other text.
WString usedDatabase(const WString& text) {
    // An unterminated quote or comment gives no database, so the tracked one stays as it was.
    const sql::Lexed<WString> lexed = sql::lex(text);
    if (lexed.unterminated) return WString();
    const std::vector<sql::StatementSpan> statements = lexed.statements();
    // Text of several statements, such as "use a; select 1", switches nothing here.
    if (statements.size() != 1) return WString();
    size_t next = 0;
    // keyword also leaves next at the token after the keyword, where the name search starts.
    if (lexed.keyword(text, statements[0], &next) != "use") return WString();
    // "use" and one name, plain or in backquotes.
    while (next < statements[0].endToken &&
           (lexed.tokens[next].kind == sql::Token::Blank || lexed.tokens[next].kind == sql::Token::Comment)) {
        ++next;
    }
    // The name must be the statement's last token, so "use" alone or "use a b" gives empty.
    if (next + 1 != statements[0].endToken) return WString();
    const sql::Token& name = lexed.tokens[next];
    if (name.kind == sql::Token::Word) return text.substr(name.begin, name.end - name.begin);
    if (name.kind != sql::Token::QuotedName) return WString();
    WString unquoted;
    // Skips the opening and closing backquotes; e.g. `my``db` yields my`db, the second backquote
    // of the pair being stepped over.
    for (size_t i = name.begin + 1; i + 1 < name.end; ++i) {
        unquoted += text[i];
        if (text[i] == u'`') ++i;  // a doubled backquote stands for one
    }
    return unquoted;
}

// Writes a connection string into an output buffer of outMax characters (terminated) and its full length
// in characters; true when it was cut.
bool putOutString(const WString& text, SQLWCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLengthPtr) {
    // A length past what SQLSMALLINT holds is reported as its largest value, never wrapped.
    if (outLengthPtr) *outLengthPtr = static_cast<SQLSMALLINT>(std::min<size_t>(text.size(), SHRT_MAX));
    // With no buffer only the length is reported, and nothing counts as cut.
    if (!out) return false;
    // A zero or negative outMax leaves no room at all.
    const size_t capacity = outMax > 0 ? static_cast<size_t>(outMax) : 0;
    copyToSqlWChar(text, out, capacity);
    // The terminator needs a place, so a text exactly outMax characters long already counts as
    // cut.
    return text.size() >= capacity;
}

// Only ASCII letters change; used to write the browse keys as "KEY=?;".
WString upperAscii(const WString& text) {
    WString upper = text;
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return upper;
}

// A terminated text that may be narrow or UTF-16: read up to its first zero byte, which both have. At
// position 1 that byte is the high byte of a first UTF-16 character below U+0100, and the text ends at its
// first zero character; anywhere else it ends a narrow text.
WString savedText(const unsigned char* value) {
    size_t zero = 0;
    while (value[zero] != 0) ++zero;
    // E.g. narrow "db1" has its zero byte at 3 and is read as UTF-8; UTF-16 "db1" starts with the
    // bytes 'd' and 0, so the zero is at 1 and it is read as UTF-16 up to its zero character.
    if (zero != 1) return fromUtf8(reinterpret_cast<const char*>(value), zero);
    return fromSqlWChar(reinterpret_cast<const SQLWCHAR*>(value), SQL_NTS);
}

// A database name as an identifier of a statement.
WString quotedName(const WString& name) {
    // The reverse of usedDatabase's unquoting: my`db becomes `my``db`, so the name cannot end the
    // quoting early.
    WString quoted = u"`";
    for (char16_t c : name) {
        quoted += c;
        if (c == u'`') quoted += c;
    }
    return quoted + u"`";
}

}  // namespace

// The environment may be null; sqlAllocConnect then answers SQL_INVALID_HANDLE. The identifier
// exists from the start so every connect call can parse into it.
ODBCConnector::ODBCConnector(ODBCEnv* env) : env_(env), identifier_(std::make_unique<QuintrelIdentifier>()) {}

ODBCConnector::~ODBCConnector() {
    identifier_.reset();
    driverInfo_.reset();
    dsnInfo_.reset();
    if (env_) env_->remove(this);
    // On a handle that never connected this returns at once, leaving the statements for the loop
    // below.
    sqlDisconnect();
    // Statements of a connection that never connected are not dropped by the disconnect.
    while (ODBCStatement* statement = takeFirstStatement()) delete statement;
    // The library stays loaded for the handle's whole life because driverPrompt_ points into it.
    if (setupLibrary_) dlclose(setupLibrary_);
}

SQLRETURN ODBCConnector::sqlAllocConnect() {
    if (!env_) return SQL_INVALID_HANDLE;
    return guardedCall(*this, [&] {
        // Must precede any attribute call: the get and set paths and the contains checks read this
        // table.
        attributes_.initialize(kConnectionAttributes,
                               sizeof(kConnectionAttributes) / sizeof(kConnectionAttributes[0]));
        driverInfo_ = std::make_unique<ODBCDriverInfo>();
        QLOG_DEBUG("hEnv = " << toUtf8(env_->handleId()) << " phDbc = " << toUtf8(handleId()));
        QLOG_DEBUG("Connector LOGGIN");
        // Undone by env_->remove in the destructor.
        env_->add(this);
        QLOG_DEBUG("SQL_SUCCESS");
        return SQLRETURN(SQL_SUCCESS);
    });
}

// The error id is the one checkRequired chose, MYERR_HY000 unless it set another.
void ODBCConnector::failMissingKey(const WString& key, int errorId) {
    QLOG_ERROR(missingText(key));
    THROW_ODBC_ID(errorId);
}

SQLRETURN ODBCConnector::sqlConnect(SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user,
                                    SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength) {
    return guardedCall(*this, [&] {
        QLOG_DEBUG("hDbc=" << toUtf8(handleId()) << "szDataSource=" << toUtf8(fromSqlWChar(dsn, dsnLength)));
        // A connected handle is refused rather than reconnected.
        if (connected_) THROW_ODBC(MYERR_HY000, u"Already connected");
        if (!dsn) THROW_ODBC(MYERR_HY000, u"Invaild DSN");
        // The name, user and password are taken whole: a ";" inside them is theirs, not a new key.
        QuintrelIdentifier::Settings given{{u"DSN", fromSqlWChar(dsn, dsnLength)},
                                           {u"User", fromSqlWChar(user, userLength)},
                                           {u"Password", fromSqlWChar(password, passwordLength)}};
        // No connection-string text is parsed, only the three given values.
        identifier_->parseConnectionString(WString(), given);
        // The log keys are applied before the settings are logged, so this connection's log level
        // already governs the lines that follow.
        useLogKeys();
        QLOG_DEBUG(toUtf8(identifier_->toLogString()));
        WString missing;
        int errorId = MYERR_HY000;
        if (!identifier_->checkRequired(missing, errorId)) failMissingKey(missing, errorId);
        return connect();
    });
}

SQLRETURN ODBCConnector::sqlDriverConnect(SQLHWND window, SQLWCHAR* inString, SQLSMALLINT inLength,
                                          SQLWCHAR* outString, SQLSMALLINT outMax, SQLSMALLINT* outLengthPtr,
                                          SQLUSMALLINT completion) {
    return guardedCall(*this, [&] {
        QLOG_DEBUG("connect");
        if (connected_) THROW_ODBC(MYERR_HY000, u"Already connected");
        if (!inString) THROW_ODBC(MYERR_HY000, u"Bad argument");
        bool promptAlways = false;
        bool promptWhenMissing = false;
        // COMPLETE and COMPLETE_REQUIRED prompt only when a required key is missing, PROMPT
        // always, NOPROMPT never; an unknown value is logged and treated as NOPROMPT.
        switch (completion) {
            case SQL_DRIVER_NOPROMPT:
                break;
            case SQL_DRIVER_COMPLETE:
            case SQL_DRIVER_COMPLETE_REQUIRED:
                promptWhenMissing = true;
                break;
            case SQL_DRIVER_PROMPT:
                promptAlways = true;
                break;
            default:
                QLOG_WARN("Invalid nDriverCompletion = " << completion);
                break;
        }
        identifier_->parseConnectionString(fromSqlWChar(inString, inLength));
        useLogKeys();
        QLOG_DEBUG(toUtf8(identifier_->toLogString()));
        WString missing;
        int errorId = MYERR_HY000;
        // With a null window no dialog is shown, and a missing key then fails at the check below.
        if (window &&
            (promptAlways || (promptWhenMissing && !identifier_->checkRequired(missing, errorId)))) {
            prompt();
        }
        // Checked again after the dialog, whose answer may still lack a key.
        if (!identifier_->checkRequired(missing, errorId)) failMissingKey(missing, errorId);
        if (outMax < 0) THROW_ODBC(MYERR_HY090, u"Invalid string or buffer length");
        QLOG_DEBUG("allocated output string length: " << outMax);
        // The completed string is written before connecting, so the output is already filled when
        // connect throws.
        const bool cut = putOutString(identifier_->toConnectionString(), outString, outMax, outLengthPtr);
        const SQLRETURN connected = connect();
        // The application's buffer held only part of the completed string.
        if (cut) return retSqlError(MYERR_01004);
        return connected;
    });
}

void ODBCConnector::useLogKeys() {
    std::string level = toUtf8(identifier_->getValue(u"LogLevel"));
    std::string refusal;
    // A false result means the level text is not one of the listed names; a refused log path comes
    // back separately through refusal.
    if (!applyLogKeys(level, toUtf8(identifier_->getValue(u"LogPath")), &refusal)) {
        QLOG_WARN("LogLevel " << level << " is none of OFF, FATAL, ERROR, WARN, INFO, DEBUG, TRACE: ignored");
    }
    // Cleared on every connect attempt so an earlier refusal does not carry over; connect returns
    // a kept one as 01000.
    connectWarning_.clear();
    if (!refusal.empty()) {
        QLOG_WARN(refusal);
        connectWarning_ = fromUtf8(refusal);
    }
}

void ODBCConnector::prompt() {
    // Loaded on the first dialog only; after a failed dlopen setupLibrary_ stays null, so the next
    // dialog tries again.
    if (!setupLibrary_) {
        std::string path = toUtf8(driverDirectory()) + "/" + kSetupLibraryName;
        setupLibrary_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (setupLibrary_) {
            driverPrompt_ =
                reinterpret_cast<DriverPromptFunction*>(dlsym(setupLibrary_, kDriverPromptSymbol));
        } else {
            QLOG_DEBUG("setup library: " << dlerror());
        }
    }
    if (!driverPrompt_) THROW_ODBC(MYERR_HY000, u"Fail to initialize the DriverPrompt function");
    std::string driver = toUtf8(identifier_->getValue(u"Driver"));
    std::string completed = toUtf8(identifier_->toConnectionString());
    char output[kPromptBufferSize] = {0};
    int32_t size = kPromptBufferSize;
    // A zero result counts as failure, and the size value after the call goes into the message.
    if (driverPrompt_(driver.c_str(), completed.c_str(), output, &size) == 0) {
        THROW_ODBC(MYERR_HY000, u"length of realStr too small, actual size :" + widen(std::to_string(size)));
    }
    // The last byte is forced to zero whatever the dialog wrote, so the text below always ends
    // inside the buffer.
    output[kPromptBufferSize - 1] = '\0';
    // The dialog's answer is parsed as a connection string into the same identifier.
    identifier_->parseConnectionString(fromUtf8(output));
}

SQLRETURN ODBCConnector::sqlBrowseConnect(SQLWCHAR* inString, SQLSMALLINT inLength, SQLWCHAR* outString,
                                          SQLSMALLINT outMax, SQLSMALLINT* outLengthPtr) {
    return guardedCall(*this, [&] {
        const WString input = fromSqlWChar(inString, inLength);
        QLOG_DEBUG("hDbc = " << toUtf8(handleId()));
        QLOG_DEBUG("szConnStrIn = " << toUtf8(QuintrelIdentifier::withoutSecrets(input)));
        if (connected_) THROW_ODBC(MYERR_HY000, u"Already connected");
        if (!inString) THROW_ODBC(MYERR_HY000, u"Bad argument");
        // A negative buffer length is refused before anything is parsed or logged as settings.
        if (outMax < 0) THROW_ODBC(MYERR_HY090, u"Invalid string or buffer length");
        identifier_->parseConnectionString(input);
        useLogKeys();
        QLOG_DEBUG(toUtf8(identifier_->toLogString()));
        WString missing;
        int errorId = MYERR_HY000;
        if (!identifier_->checkRequired(missing, errorId)) {
            QLOG_WARN(missingText(missing));
            // The browse result: every key still needed, "KEY=?;".
            WString needed;
            // Keys already present are left out; e.g. a missing key named Port adds "PORT=?;".
            for (const WString& key : identifier_->requiredKeys()) {
                if (!identifier_->hasKey(key)) needed += upperAscii(key) + u"=?;";
            }
            putOutString(needed, outString, outMax, outLengthPtr);
            // No connection is made; SQL_NEED_DATA asks the application to call again with the
            // listed keys.
            return SQLRETURN(SQL_NEED_DATA);
        }
        const bool cut = putOutString(identifier_->toConnectionString(), outString, outMax, outLengthPtr);
        const SQLRETURN connected = connect();
        // Truncation (01004) wins over connect's own code, including its 01000 warning.
        return cut ? retSqlError(MYERR_01004) : connected;
    });
}

SQLRETURN ODBCConnector::connect() {
    const WString target = identifier_->toLogString();
    QLOG_DEBUG("Connecting to " << toUtf8(target));
    // The time limits of the connection attributes travel with the settings (seconds; 0: none).
    QuintrelIdentifier::Settings settings = identifier_->getSettings();
    // Numeric attribute values travel as decimal text; e.g. a login timeout of 30 goes as "30".
    settings[u"LoginTimeout"] = widen(std::to_string(attributes_[SQL_ATTR_LOGIN_TIMEOUT].value()));
    settings[u"ConnectionTimeout"] = widen(std::to_string(attributes_[SQL_ATTR_CONNECTION_TIMEOUT].value()));
    // A catalog the application set before connecting is where the session starts.
    if (!pendingCatalog_.empty()) settings[u"Database"] = pendingCatalog_;
    // Cleared so a failure is never reported with an earlier call's state or message.
    std::memset(&clientError_, 0, sizeof clientError_);
    hiveConnection_ = clientFacade().openConnection(settings, identifier_->getServerSettings(), &clientError_,
                                                    kClientErrorCapacity);
    if (!hiveConnection_) {
        QLOG_ERROR(clientError_.message);
        // A client state that maps to HYT00 is a login timeout; state "08001" keeps the server's
        // message; any other failure becomes 08004.
        if (errorIdOfClientState(clientError_.sqlState, MYERR_08004) == MYERR_HYT00) {
            THROW_ODBC(MYERR_HYT00, u"Login timeout expired: " + fromUtf8(clientError_.message));
        }
        if (std::string(clientError_.sqlState) == "08001") {
            THROW_ODBC(MYERR_08001,
                       u" Failed to connect to " + target + u": " + fromUtf8(clientError_.message));
        }
        THROW_ODBC(MYERR_08004, u" Failed to connect to " + target);
    }
    connected_ = true;
    // The pending catalog if one was set, else the settings' Database, which may be empty.
    currentDatabase_ = settings[u"Database"];
    // The pending catalog is used once; later catalog reads follow currentDatabase_.
    pendingCatalog_.clear();
    dsnInfo_ = std::make_unique<DsnInfo>();
    dsnInfo_->dsn = identifier_->getValue(u"DSN");
    QLOG_DEBUG("SQL_SUCCESS");
    // This operation carries useDatabase's "use" statements and the commit calls, and
    // sqlDisconnect destroys it.
    transaction_ = std::make_unique<ODBCTransaction>(clientFacade().createOperation(hiveConnection_), this);
    // Connected, but the log file the application asked for was refused.
    if (!connectWarning_.empty()) return retSqlError(MYERR_01000, connectWarning_);
    return SQL_SUCCESS;
}

SQLRETURN ODBCConnector::sqlDisconnect() {
    return guardedCall(*this, [&] {
        // A handle that is not connected gets a warning, not an error; this is also how the
        // destructor's call ends for a never-connected handle.
        if (!connected_) {
            QLOG_DEBUG("SQL_SUCCESS_WITH_INFO: Connection not opened");
            return SQLRETURN(SQL_SUCCESS_WITH_INFO);
        }
        QLOG_DEBUG("there are " << statementCount() << " stmt pending in this connection");
        // Statements are freed before the operation and the session are released.
        while (ODBCStatement* statement = takeFirstStatement()) {
            QLOG_DEBUG("free stmt");
            delete statement;
        }
        if (transaction_) {
            clientFacade().destroyOperation(transaction_->operation(), &clientError_, kClientErrorCapacity);
            transaction_.reset();
        }
        QLOG_DEBUG("call DBClose Connection");
        // closeConnection takes the pointer by reference; the fallback sets it to null.
        if (clientFacade().closeConnection(hiveConnection_, &clientError_, kClientErrorCapacity) ==
            HIVE_ERROR) {
            // An error with the pointer still set leaves the connection open and fails; with the
            // pointer released it still disconnects, returning 01000.
            if (hiveConnection_) THROW_ODBC(MYERR_HY000, u"Hive client unable to disconnect.");
            // The server session could not be closed, but the connection is released: disconnected
            // with a warning.
            connected_ = false;
            currentDatabase_.clear();
            return retSqlError(MYERR_01000,
                               u"Hive client unable to disconnect: " + fromUtf8(clientError_.message));
        }
        hiveConnection_ = nullptr;
        connected_ = false;
        currentDatabase_.clear();
        QLOG_DEBUG("SQL_SUCCESS");
        return SQLRETURN(SQL_SUCCESS);
    });
}

SQLRETURN ODBCConnector::sqlSetConnectAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER stringLength) {
    return guardedCall(*this, [&] {
        QLOG_DEBUG("hDbc = " << toUtf8(handleId()));
        if (attribute == SQL_ATTR_CURRENT_CATALOG) {
            if (!value) THROW_ODBC(MYERR_HY009, u"Invalid use of null pointer");
            WString catalog;
            if (!connected_ && stringLength < 0) {
                // Before connecting the value comes from the driver manager, which saved it; unixODBC hands
                // a terminated value back as narrow text.
                catalog = savedText(static_cast<const unsigned char*>(value));
            } else {
                // The ordinary setter stores the text and it is read back, so both paths end with
                // catalog as UTF-16.
                setAttribute(attribute, value, stringLength);
                catalog = attributes_[SQL_ATTR_CURRENT_CATALOG].text;
            }
            attributes_[SQL_ATTR_CURRENT_CATALOG].text = catalog;
            // Connected, the server switches now, and a refusal throws before success is returned;
            // otherwise the name waits for connect to open the session in it.
            if (connected_) {
                useDatabase(catalog);
            } else {
                pendingCatalog_ = catalog;
            }
            return SQLRETURN(SQL_SUCCESS);
        }
        // The server has no transactions: every statement commits on its own, so autocommit stays on and
        // no application is led to believe that it holds a transaction to roll back.
        if (attribute == SQL_ATTR_AUTOCOMMIT &&
            reinterpret_cast<SQLULEN>(value) != static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)) {
            // Nothing is stored, so reads keep answering the table's autocommit value.
            return retSqlError(MYERR_01S02,
                               u"Option value changed: autocommit stays on, the server has no "
                               u"transactions");
        }
        const SQLRETURN rc = setAttribute(attribute, value, stringLength);
        // A new timeout also reaches an open session; before connecting it travels in connect's
        // settings.
        if (attribute == SQL_ATTR_CONNECTION_TIMEOUT && SQL_SUCCEEDED(rc) && hiveConnection_) {
            DBSetConnectionTimeout(hiveConnection_,
                                   static_cast<int>(attributes_[SQL_ATTR_CONNECTION_TIMEOUT].value()));
        }
        return rc;
    });
}

SQLRETURN ODBCConnector::sqlGetConnectAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                           SQLINTEGER* stringLengthPtr) {
    return guardedCall(*this, [&] {
        // A connection the client library found lost and could not restore reads as dead.
        if (attribute == SQL_ATTR_CONNECTION_DEAD && value && DBIsConnectionDead(hiveConnection_)) {
            *static_cast<SQLUINTEGER*>(value) = SQL_CD_TRUE;
            return SQLRETURN(SQL_SUCCESS);
        }
        if (attribute == SQL_ATTR_CURRENT_CATALOG) {
            // Connected, the catalog follows currentDatabase_, so a "use" seen by noteStatement
            // shows here; before that, the pending catalog.
            attributes_[SQL_ATTR_CURRENT_CATALOG].text = connected_ ? currentDatabase_ : pendingCatalog_;
        }
        return retTruncation(getAttribute(attribute, value, bufferLength, stringLengthPtr));
    });
}

void ODBCConnector::useDatabase(const WString& name) {
    // transaction_ exists only between a successful connect and sqlDisconnect.
    if (!transaction_) THROW_ODBC(MYERR_08003, u"Connection does not exist");
    // An empty name is refused with HY024 before anything reaches the server.
    if (name.empty()) THROW_ODBC(MYERR_HY024, u"Invalid attribute value: the catalog name is empty");
    const WString statement = u"use " + quotedName(name);
    if (clientFacade().execute(transaction_->operation(), statement.c_str(), nullptr, 0, 0, &clientError_,
                               kClientErrorCapacity, 0) != HIVE_SUCCESS) {
        throwClientError(clientError_,
                         u"Cannot switch to database " + name + u": " + fromUtf8(clientError_.message));
    }
    // Updated only after the server accepted the switch.
    currentDatabase_ = name;
}

void ODBCConnector::noteStatement(const WString& sql) {
    // Only text that is exactly one "use" statement moves the tracked database; e.g. "use `sales`"
    // sets sales, while a query leaves it.
    WString database = usedDatabase(sql);
    if (!database.empty()) currentDatabase_ = std::move(database);
}

SQLRETURN ODBCConnector::sqlSetConnectOption(SQLUSMALLINT option, SQLULEN value) {
    // The value arrives in the pointer itself; length -1 sends a catalog set before connecting
    // through savedText.
    return sqlSetConnectAttr(option, reinterpret_cast<SQLPOINTER>(value), -1);
}

SQLRETURN ODBCConnector::sqlGetConnectOption(SQLUSMALLINT option, SQLPOINTER value) {
    // ODBC 2 gives a text option a buffer of SQL_MAX_OPTION_STRING_LENGTH characters and a terminator.
    const bool text = attributes_.contains(option) && attributes_[option].type == AttrType::WText;
    // Numeric options get a buffer length of 0; text options get (SQL_MAX_OPTION_STRING_LENGTH +
    // 1) characters in bytes.
    return sqlGetConnectAttr(option, value, text ? (SQL_MAX_OPTION_STRING_LENGTH + 1) * sizeof(SQLWCHAR) : 0,
                             nullptr);
}

SQLRETURN ODBCConnector::sqlGetInfo(SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                                    SQLSMALLINT* stringLengthPtr) {
    return guardedCall(*this, [&] {
        if (!driverInfo_) THROW_ODBC(MYERR_HY000, u"Driver information has not been initialized");
        // An info type outside the driver table gives HY096 rather than an empty answer.
        if (!driverInfo_->attributes().contains(infoType)) {
            THROW_ODBC(MYERR_HY096, u"Information type out of range: " + widen(std::to_string(infoType)));
        }
        if (infoType == SQL_DATABASE_NAME && driverInfo_->attributes().contains(SQL_DATABASE_NAME)) {
            // Refreshed on each call: the current database when connected, empty otherwise.
            driverInfo_->attributes()[SQL_DATABASE_NAME].text = connected_ ? currentDatabase_ : WString();
        }
        SQLINTEGER length = 0;
        const SQLRETURN rc = driverInfo_->getAttribute(infoType, value, bufferLength, &length);
        // The length is narrowed to the SQLSMALLINT the caller offers.
        if (stringLengthPtr) *stringLengthPtr = static_cast<SQLSMALLINT>(length);
        return retTruncation(rc);
    });
}

bool ODBCConnector::textInfo(SQLUSMALLINT infoType) const {
    // False when the driver info is not yet made or the info type is unknown.
    const OdbcAttribute* table = driverInfo_ ? &driverInfo_->attributes() : nullptr;
    return table && table->contains(infoType) && (*table)[infoType].type == AttrType::WText;
}

bool ODBCConnector::textAttribute(SQLINTEGER attribute) const {
    return attributes_.contains(attribute) && attributes_[attribute].type == AttrType::WText;
}

SQLRETURN ODBCConnector::sqlEndTran(SQLSMALLINT completionType) {
    return guardedCall(*this, [&] {
        // The code is checked before the connection, so a bad code gives HY012 even on a handle
        // that is not connected.
        if (completionType != SQL_COMMIT && completionType != SQL_ROLLBACK) {
            THROW_ODBC(MYERR_HY012, u"Invalid transaction operation code");
        }
        if (!transaction_) THROW_ODBC(MYERR_08003, u"Connection does not exist");
        return completionType == SQL_COMMIT ? transaction_->commitTran() : transaction_->rollbackTran();
    });
}

SQLRETURN ODBCConnector::sqlTransact(SQLUSMALLINT completionType) {
    // sqlEndTran runs its own guarded call inside this one.
    return guardedCall(*this, [&] { return sqlEndTran(static_cast<SQLSMALLINT>(completionType)); });
}

SQLRETURN ODBCConnector::getDBName(WString& name) const {
    if (!identifier_) THROW_ODBC(MYERR_HY092, u"Invalid attribute/option identifier");
    // Connected, the session's current database; otherwise the Database setting, which may be
    // empty.
    name = connected_ ? currentDatabase_ : identifier_->getValue(u"Database");
    return SQL_SUCCESS;
}

bool ODBCConnector::useEscape() {
    // Only the exact text "true" enables it; the answer is also kept in escapeEnabled_.
    escapeEnabled_ = identifier_ && identifier_->getValue(u"Use_Escape") == u"true";
    return escapeEnabled_;
}

int ODBCConnector::strColSize() {
    constexpr int32_t kDefaultSize = 4096;
    if (!identifier_) return kDefaultSize;
    int32_t size = 0;
    // E.g. "8000" gives 8000; "0", "-5", "abc", a value past 32 bits or no key give 4096.
    return parseInt32(identifier_->getValue(u"StrColSize"), size) && size > 0 ? size : kDefaultSize;
}

SQLLEN ODBCConnector::fieldBufferSize() const {
    constexpr SQLLEN kDefaultSize = 10485760;
    if (!identifier_ || !identifier_->hasKey(u"FieldBufferSize")) return kDefaultSize;
    const std::string text = toUtf8(identifier_->getValue(u"FieldBufferSize"));
    char* end = nullptr;
    const long long size = std::strtoll(text.c_str(), &end, 10);
    // Anything after the digits, an empty text or a negative number falls back; "1048576" gives
    // 1048576, "10MB" gives the default of 10485760, and "0" is kept as 0.
    if (text.empty() || *end != 0 || size < 0) return kDefaultSize;
    return static_cast<SQLLEN>(size);
}

void ODBCConnector::addStatement(ODBCStatement* statement) {
    // Every access to statements_ takes statementsMutex_.
    std::lock_guard<std::mutex> guard(statementsMutex_);
    statements_.push_back(statement);
}

void ODBCConnector::removeStatement(ODBCStatement* statement) {
    std::lock_guard<std::mutex> guard(statementsMutex_);
    // Statements are mostly freed newest first.
    const auto found = std::find(statements_.rbegin(), statements_.rend(), statement);
    // std::next(found).base() is the forward iterator of the same element; a statement not in the
    // list is ignored.
    if (found != statements_.rend()) statements_.erase(std::next(found).base());
}

ODBCStatement* ODBCConnector::firstStatement() const {
    std::lock_guard<std::mutex> guard(statementsMutex_);
    // Null when the list is empty.
    return statements_.empty() ? nullptr : statements_.front();
}

size_t ODBCConnector::statementCount() const {
    std::lock_guard<std::mutex> guard(statementsMutex_);
    return statements_.size();
}

ODBCStatement* ODBCConnector::takeFirstStatement() {
    std::lock_guard<std::mutex> guard(statementsMutex_);
    if (statements_.empty()) return nullptr;
    ODBCStatement* statement = statements_.front();
    // The statement is taken off under the lock, and the caller deletes it after the lock is
    // released.
    statements_.erase(statements_.begin());
    return statement;
}

}  // namespace quintrel
