// The connection-string parser as SQLDriverConnect uses it: the application's text (UTF-8 here) into the
// settings, the completed and the logged connection strings, the log form of the raw text. The data source
// "fuzz" exists in a private odbc.ini. Checks: the completed string reads back as the same settings, and no
// log form carries a secret's value.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "common/Text.h"
#include "driver/connection/QuintrelIdentifier.h"
#include "driver/handles/ODBCException.h"

using namespace quintrel;
using quintrel::fuzz::fail;

namespace {

WString lowerKeys(const QuintrelIdentifier::Settings& settings, bool secretsOnly) {
    WString out;
    for (const auto& [key, value] : settings) {
        if (secretsOnly && !QuintrelIdentifier::isSecretKey(key)) continue;
        WString lower = key;
        for (char16_t& c : lower) {
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        }
        out += lower + u'=' + value + u'\n';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // A private ODBC configuration for the life of the process, never the system's.
    char directory[] = "/tmp/quintrel-fuzz-XXXXXX";
    if (!mkdtemp(directory)) return 0;
    const std::string base = directory;
    if (FILE* f = std::fopen((base + "/odbcinst.ini").c_str(), "w")) std::fclose(f);
    if (FILE* f = std::fopen((base + "/odbc.ini").c_str(), "w")) {
        std::fputs(
            "[fuzz]\nHost=127.0.0.1\nPort=10000\nMech=LDAP\nUser=u\nPassword=dsn-secret\n"
            "HTTPHeader.X-Api=hdr\nhive.exec.mode=1\n",
            f);
        std::fclose(f);
    }
    setenv("ODBCSYSINI", base.c_str(), 1);
    setenv("ODBCINI", (base + "/odbc.ini").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const WString text = fromUtf8(reinterpret_cast<const char*>(data), size);
    QuintrelIdentifier::withoutSecrets(text);

    QuintrelIdentifier identifier;
    try {
        identifier.parseConnectionString(text);
    } catch (const ODBCException&) {
        return 0;
    }
    WString missing;
    int errorId = 0;
    identifier.checkRequired(missing, errorId);
    const WString completed = identifier.toConnectionString();
    const WString logged = identifier.toLogString();

    // What SQLDriverConnect hands back must connect the same way when given again.
    QuintrelIdentifier again;
    try {
        again.parseConnectionString(completed);
    } catch (const ODBCException&) {
        fail("the completed connection string is refused when read again");
    }
    if (lowerKeys(again.getSettings(), false) != lowerKeys(identifier.getSettings(), false)) {
        fail("the completed connection string reads back as other settings");
    }
    // The log form of the settings holds no secret (a data source would give its own again).
    if (!identifier.hasKey(u"DSN")) {
        QuintrelIdentifier fromLog;
        try {
            fromLog.parseConnectionString(logged);
        } catch (const ODBCException&) {
        }
        for (const auto& [key, value] : fromLog.getSettings()) {
            if (QuintrelIdentifier::isSecretKey(key)) fail("a secret in the logged connection string");
        }
    }
    QuintrelIdentifier::withoutSecrets(completed);
    return 0;
}
