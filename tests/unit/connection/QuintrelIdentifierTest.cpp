/*
 * Tests how QuintrelIdentifier turns a connection string, and any data source it names, into
 * settings under canonical key names. It also tests how checkRequired reports the first missing
 * required key with an error id. Most parsing rules run as a table of ParseCase rows through one
 * parameterized test. The other tests cover writing the settings out as a connection string and
 * parsing that again, the log form and withoutSecrets hiding secret values, refused values raising
 * ODBCException, exact mechanism names, and session settings kept across parses. Data-source cases
 * read the sources Full, LongToken, BadMech and EveryKey, and the expected values reflect what
 * those sources hold.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ConnectionTestSupport.h"
#include "common/Installer.h"
#include "driver/connection/QuintrelIdentifier.h"
#include "driver/handles/ODBCException.h"

using namespace quintrel;

namespace {

// Marker used inside an expected map to say that the key must not be set at all, as opposed to
// being set to some value.
constexpr const char16_t* kAbsent = u"<absent>";

struct ParseCase {
    // An empty missingKey means checkRequired must succeed. errorId defaults to MYERR_HY000 and is
    // only compared when a key is expected missing.
    ParseCase(const char* name, std::u16string input, std::map<std::u16string, std::u16string> expected,
              std::u16string missingKey = u"", int errorId = MYERR_HY000)
        : name(name),
          input(std::move(input)),
          expected(std::move(expected)),
          missingKey(std::move(missingKey)),
          errorId(errorId) {}

    const char* name;
    std::u16string input;
    std::map<std::u16string, std::u16string> expected;  // kAbsent: the key must not be set
    std::u16string missingKey;                          // empty: nothing missing
    int errorId;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const ParseCase& c) {
    return out << c.name;
}

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, SettingsAndFirstMissingKey) {
    const ParseCase& c = GetParam();
    QuintrelIdentifier identifier;
    identifier.parseConnectionString(c.input);
    // Only the keys listed in a case are checked, so a case says nothing about any other setting.
    for (const auto& [key, value] : c.expected) {
        if (value == kAbsent) {
            EXPECT_FALSE(identifier.hasKey(key)) << toUtf8(key);
        } else {
            EXPECT_TRUE(identifier.hasKey(key)) << toUtf8(key);
            // Values are compared as UTF-8 so that a failure prints readable text.
            EXPECT_EQ(toUtf8(value), toUtf8(identifier.getValue(key))) << toUtf8(key);
        }
    }
    std::u16string missing;
    // Starts at -1 so a failing check that leaves the id unset cannot match an expected id.
    int errorId = -1;
    // The table fixes the order of reports. Under LDAP a missing User or Password is reported with
    // MYERR_28000 ahead of a missing Host or Hive. Among the base keys Hive comes before Host, so
    // "Port=1" alone reports Hive. Kerberos without FQDN reports Keytab, and Token and Ticket
    // report their own keys, all with MYERR_HY000.
    bool complete = identifier.checkRequired(missing, errorId);
    EXPECT_EQ(c.missingKey.empty(), complete);
    // Also compared when the check passes, so a passing check must leave missing empty.
    EXPECT_EQ(toUtf8(c.missingKey), toUtf8(missing));
    if (!complete) {
        EXPECT_EQ(c.errorId, errorId);
    }
}

// Rules fixed by these rows. Keys match without regard to case, and values keep their case. The
// first non-empty occurrence among a key's synonyms wins, since an empty value counts as not
// given. A piece without "=" becomes its own value. HiveServerType fills Hive only when Hive is
// absent: "Hive Server 1" for 1 and "Hive Server 2" for anything else. HS2AuthMech maps 1 to
// Kerberos, 3 to LDAP and anything else to NONE, and an explicit Mech overrides it.
// Connection-string values beat data-source ones, except empty ones, so "Port=" keeps the source's
// 12345.
const ParseCase kParseCases[] = {
    {"Defaults",
     u"DRIVER={x};HOST=h;HIVE=h2",
     {{u"Driver", u"x"},
      {u"Port", u"10000"},
      {u"Framed", u"0"},
      {u"Database", u"default"},
      {u"Mech", u"NONE"},
      {u"Use_Escape", u"true"},
      {u"Transtype", u""}}},
    {"DriverDefaultsToTheDriverName", u"HOST=h;HIVE=h2", {{u"Driver", u"Zelmor Quintrel ODBC Driver"}}},
    {"FirstOccurrenceWins", u"Host=a;host=b;Hive=x", {{u"Host", u"a"}}},
    {"FirstSynonymWins",
     u"Host=a;Hive=x;PWD=p;Password=q;username=u;User=v",
     {{u"Password", u"p"}, {u"User", u"u"}}},
    {"KeysIgnoreCaseValuesKeepIt",
     u"hOsT=MyHost;HIVE=x;DataBase=Sales",
     {{u"Host", u"MyHost"}, {u"Database", u"Sales"}}},
    {"ValueKeepsLaterEquals", u"Host=h;Hive=x;Password=a=b", {{u"Password", u"a=b"}}},
    {"PieceWithoutEqualsIsItsOwnValue", u"HOST;Hive=x", {{u"Host", u"HOST"}}},
    {"EmptyValueIsIgnored", u"Host=;Hive=x", {{u"Host", kAbsent}}, u"Host"},
    {"EmptyValueLetsALaterSynonymIn", u"Host=h;Hive=x;PWD=;Password=q", {{u"Password", u"q"}}},
    {"TransportKeys",
     u"Host=h;Hive=x;ssl=1;sslcafile=/c/ca.pem;SSLVERIFYHOST=0;SslCertFile=c.pem;sslkeyfile=k.pem;"
     u"TRANSPORT=http;httppath=gw/sql",
     {{u"SSL", u"1"},
      {u"SSLCAFile", u"/c/ca.pem"},
      {u"SSLVerifyHost", u"0"},
      {u"SSLCertFile", u"c.pem"},
      {u"SSLKeyFile", u"k.pem"},
      {u"Transport", u"http"},
      {u"HTTPPath", u"gw/sql"}}},
    {"TransportKeysHaveNoDefaults", u"Host=h;Hive=x", {{u"SSL", kAbsent}, {u"Transport", kAbsent}}},
    {"HttpHeadersKeepTheirNames",
     u"Host=h;Hive=x;httpheader.X-Key=v1;HTTPHeader.X-Key=v2;HTTPHeader.=v3;HTTPHeaderX=v4",
     {{u"HTTPHeader.X-Key", u"v1"}, {u"HTTPHeader.", kAbsent}, {u"HTTPHeaderX", kAbsent}}},
    {"UnknownKeysAreIgnored", u"Host=h;Hive=x;Foo=bar;UID=u", {{u"Foo", kAbsent}, {u"User", kAbsent}}},
    {"ServerTypeOne", u"Host=h;HiveServerType=1", {{u"Hive", u"Hive Server 1"}}},
    {"ServerTypeTwo", u"Host=h;HiveServerType=2", {{u"Hive", u"Hive Server 2"}}},
    {"ServerTypeOther", u"Host=h;HiveServerType=abc", {{u"Hive", u"Hive Server 2"}}},
    {"HiveBeforeServerType", u"Host=h;Hive=direct;HiveServerType=1", {{u"Hive", u"direct"}}},
    {"AuthMechOneIsKerberos",
     u"Host=h;Hive=x;HS2AuthMech=1;HS2HostFQDN=f.example",
     {{u"Mech", u"Kerberos"}, {u"FQDN", u"f.example"}}},
    {"AuthMechOtherIsNone", u"Host=h;Hive=x;HS2AuthMech=7", {{u"Mech", u"NONE"}}},
    {"AuthMechThreeNeedsCredentials",
     u"Host=h;Hive=x;HS2AuthMech=3",
     {{u"Mech", u"LDAP"}},
     u"Password",
     MYERR_28000},
    {"LdapWithoutUser", u"Host=h;Hive=x;Mech=LDAP;PWD=p", {}, u"User", MYERR_28000},
    {"LdapComplete", u"Host=h;Hive=x;Mech=LDAP;UID=u;User=u;PWD=p", {}},
    {"LdapMissingHostComesFirst", u"Hive=x;Mech=LDAP;User=u;PWD=p", {}, u"Host", MYERR_HY000},
    // Missing credentials under LDAP are 28000 whatever else is missing.
    {"LdapWithoutHostOrPassword", u"Hive=x;Mech=LDAP;User=u", {}, u"Password", MYERR_28000},
    {"LdapWithoutHostHiveOrUser", u"HS2AuthMech=3;PWD=p", {{u"Mech", u"LDAP"}}, u"User", MYERR_28000},
    {"MechBeforeAuthMech", u"Host=h;Hive=x;Mech=Token;HS2AuthMech=3", {{u"Mech", u"Token"}}, u"Token"},
    {"KerberosWithFqdn", u"Host=h;Hive=x;Mech=Kerberos;FQDN=f", {}},
    {"KerberosWithoutFqdn", u"Host=h;Hive=x;Mech=Kerberos;Kuser=k", {}, u"Keytab"},
    {"KerberosWithKeytab",
     u"Host=h;Hive=x;Mech=Kerberos;Kuser=k;Keytab=/k.keytab;Krbconf=/k.conf;HS2KrbRealm=R",
     {{u"Krbconf", u"/k.conf"}, {u"Realm", u"R"}}},
    {"TokenNeedsToken", u"Host=h;Hive=x;Mech=Token;PWD=p", {}, u"Token"},
    {"TokenComplete", u"Host=h;Hive=x;Mech=Token;VeltraneToken=t", {{u"Token", u"t"}}},
    {"TicketNeedsTicket", u"Host=h;Hive=x;Mech=Ticket;VeltraneToken=t", {}, u"Ticket"},
    {"TicketComplete", u"Host=h;Hive=x;Mech=Ticket;CASTicket=c", {{u"Ticket", u"c"}}},
    {"NoneNeedsNoCredentials", u"Host=h;Hive=x;Mech=NONE", {}},
    {"BaseKeysInKeyOrder", u"Port=1", {}, u"Hive"},
    {"SessionSettingIsNotAKey", u"Host=h;hive.exec.parallel=true", {{u"Hive", kAbsent}}, u"Hive"},
    {"AnonymousPassword", u"Host=h;Hive=x;AnonymousPassword=s", {{u"AnonymousPassword", u"s"}}},
    {"DataSourceKeys",
     u"DSN=Full",
     {{u"DSN", u"Full"},
      {u"Host", u"dsnhost"},
      {u"Port", u"12345"},
      {u"Mech", u"LDAP"},
      {u"User", u"dsnuser"},
      {u"Password", u"dsnpw"},
      {u"Driver", u"Zelmor Quintrel ODBC Driver"},
      {u"Krbconf", kAbsent}}},
    {"ConnectionStringBeatsDataSource",
     u"DSN=Full;Host=mine;PWD=override;Port=",
     {{u"Host", u"mine"}, {u"Password", u"override"}, {u"Port", u"12345"}}},
    // A long token in the data source is read whole, as from the connection string.
    {"LongDataSourceValue", u"DSN=LongToken", {{u"Token", std::u16string(900, u't')}}},
    {"UnknownDataSourceGivesDefaults", u"DSN=NoSuchSource", {{u"Port", u"10000"}}, u"Hive"},
    // Braces: the value runs to its closing brace, ";" and "=" included, "}}" is "}".
    {"BracedValueHoldsSemicolon", u"Host=h;Hive=x;PWD={pa;ss}", {{u"Password", u"pa;ss"}}},
    {"BracedValueHoldsEqualsAndBraces",
     u"Host=h;Hive=x;PWD={a=b}}c{d};User=u",
     {{u"Password", u"a=b}c{d"}, {u"User", u"u"}}},
    {"BracedValueInjectsNothing",
     u"Host=h;Hive=x;PWD={x;LogPath=/tmp/q;hive.injected=1;Host=evil;};Port=1",
     {{u"Password", u"x;LogPath=/tmp/q;hive.injected=1;Host=evil;"},
      {u"LogPath", kAbsent},
      {u"Host", u"h"},
      {u"Port", u"1"}}},
    {"BracesOfAnUnknownKeyAreSkippedWhole", u"Foo={;Host=evil};Host=h;Hive=x", {{u"Host", u"h"}}},
    {"BlanksAroundKeysAndValues",
     u" Host = h ; Hive=x;  SSL = 1 ;PWD= { p } ",
     {{u"Host", u"h"}, {u"SSL", u"1"}, {u"Password", u" p "}}},
    // Switch keys take one set of spellings, stored as 1 or 0.
    {"SwitchSpellings",
     u"Host=h;Hive=x;SSL=On;SSLVerifyHost=NO;Framed=true;ReadAhead=\tyes",
     {{u"SSL", u"1"}, {u"SSLVerifyHost", u"0"}, {u"Framed", u"1"}, {u"ReadAhead", u"1"}}},
};

// Each case is named after its name field, so those names must be unique and valid as gtest names.
INSTANTIATE_TEST_SUITE_P(Identifier, ParseTable, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every setting is written with its key upper-cased and in sorted key order, each as KEY=value;.
// Defaults are included, so is the empty TRANSTYPE, and the driver value goes back in braces.
TEST(Identifier, CompletedStringListsEveryKeyInOrder) {
    QuintrelIdentifier identifier;
    identifier.parseConnectionString(u"DRIVER={x};HOST=h;HIVE=h2");
    EXPECT_EQ(
        "DATABASE=default;DRIVER={x};FRAMED=0;HIVE=h2;HOST=h;MECH=NONE;PORT=10000;TRANSTYPE=;USE_ESCAPE="
        "true;",
        toUtf8(identifier.toConnectionString()));
}

// Applications keep the completed string to connect again; the prompt parses it too.
TEST(Identifier, CompletedStringReadsBackToTheSameSettings) {
    QuintrelIdentifier first;
    // Sets most accepted keys, through a mix of canonical names and synonyms, so the round trip
    // covers the writing of each.
    first.parseConnectionString(
        u"DSN=Full;Driver=dr;Host=h;Hive=x;Port=1;Framed=1;Database=d;Mech=Ticket;CASTicket=c;VeltraneToken="
        u"t;"
        u"HS2KrbRealm=R;Krbconf=k;HS2HostFQDN=f;Kuser=ku;Keytab=kt;AnonymousPassword=a;PWD=p;Username=u;"
        u"Transtype=tt;Use_Escape=false;HTTPHeader.X-Key=hv");
    QuintrelIdentifier second;
    // Parses the written string again. It must give exactly the same settings map, including the
    // header and the value taken from Full.
    second.parseConnectionString(first.toConnectionString());
    EXPECT_EQ(first.getSettings(), second.getSettings());
    // The header and Full's StrColSize come on top of the 20 keys named.
    EXPECT_EQ(22u, second.getSettings().size());
}

// The full string must carry each secret under its canonical upper-case key. The log form must
// drop both the value and the key name, while harmless keys such as USER stay.
TEST(Identifier, LogFormLeavesOutEverySecret) {
    QuintrelIdentifier identifier;
    identifier.parseConnectionString(
        u"Host=h;Hive=x;Mech=LDAP;UID=u;User=u;PWD=pw1;VeltraneToken=tok2;CASTicket=tic3;AnonymousPassword="
        u"an4;HTTPHeader.X-Key=hk5;SSLKeyPassword=kp6");
    std::string full = toUtf8(identifier.toConnectionString());
    std::string logged = toUtf8(identifier.toLogString());
    for (const char* secret : {"PASSWORD=pw1;", "TOKEN=tok2;", "TICKET=tic3;", "ANONYMOUSPASSWORD=an4;",
                               "HTTPHEADER.X-Key=hk5;"}) {
        EXPECT_NE(std::string::npos, full.find(secret)) << full;
    }
    for (const char* secret : {"pw1", "tok2", "tic3", "an4", "hk5", "kp6", "PASSWORD", "TOKEN", "TICKET"}) {
        EXPECT_EQ(std::string::npos, logged.find(secret)) << logged;
    }
    EXPECT_NE(std::string::npos, logged.find("USER=u;"));
}

// Works on raw text without parsing it. Each secret key keeps its original spelling and loses its
// value, whole braced values included, so password={a;b}}c} becomes password=. Other values, such
// as Database={a;b}, are left exactly as written.
TEST(Identifier, RawConnectionStringWithoutSecrets) {
    EXPECT_EQ(
        "DSN=x;PWD=;UID=u;VeltraneToken=;casticket=;password=;Host=h;AnonymousPassword=;httpheader.X-Key=;"
        "Database={a;b}",
        toUtf8(QuintrelIdentifier::withoutSecrets(
            u"DSN=x;PWD=p1;UID=u;VeltraneToken=t1;casticket=c1;password={a;b}}c};"
            u"Host=h;AnonymousPassword=z;httpheader.X-Key=h1;Database={a;b}")));
    // An unclosed brace hides the rest.
    EXPECT_EQ("Host=h;PWD=", toUtf8(QuintrelIdentifier::withoutSecrets(u"Host=h;PWD={p;UID=u")));
}

// Values that do not read back as they are travel in braces; the output string, read again, gives the same
// settings.
TEST(Identifier, CompletedStringBracesWhatNeedsIt) {
    // Host's comma needs no braces, but the blanks around " u " and the ";", "=" and "}" inside
    // the password do. The closing brace in the password is written doubled, and the round trip
    // must give back the same settings.
    QuintrelIdentifier first;
    first.parseConnectionString(
        u"Host={h1,h2};Hive=x;Mech=LDAP;User={ u };PWD={p;Host=evil;x}}y{};Database={a=b;c}");
    const std::string written = toUtf8(first.toConnectionString());
    EXPECT_NE(std::string::npos, written.find("HOST=h1,h2;")) << written;
    EXPECT_NE(std::string::npos, written.find("PASSWORD={p;Host=evil;x}}y{};")) << written;
    EXPECT_NE(std::string::npos, written.find("USER={ u };")) << written;
    QuintrelIdentifier second;
    second.parseConnectionString(first.toConnectionString());
    EXPECT_EQ(first.getSettings(), second.getSettings());
    EXPECT_EQ(u"h1,h2", second.getValue(u"Host"));
}

// Text that cannot be read safely fails the parse, naming the key and never showing the value.
TEST(Identifier, RefusedValuesNameTheirKey) {
    const struct {
        const char16_t* input;
        int errorId;
        const char* key;
    } cases[] = {
        {u"Host=h;PWD={secret;Port=1", MYERR_HY000, "PWD"},
        {u"Host=h;PWD={secret}x;Port=1", MYERR_HY000, "PWD"},
        {u"Host=h;SSL=required", MYERR_HY024, "SSL"},
        {u"Host=h;SSL=2", MYERR_HY024, "SSL"},
        {u"Host=h;SSLVerifyHost=2", MYERR_HY024, "SSLVerifyHost"},
        {u"Host=h;Framed=framed", MYERR_HY024, "Framed"},
        {u"Host=h;HTTPHeader.X-A={v\r\nX-Evil: 1}", MYERR_HY024, "HTTPHeader.X-A"},
        {u"Host=h;HTTPHeader.X-A=v\nX-Evil: 1", MYERR_HY024, "HTTPHeader.X-A"},
        {u"Host=h;HTTPHeader.X A=v", MYERR_HY024, "HTTPHeader.X A"},
        {u"Host=h;HTTPHeader.X:A=v", MYERR_HY024, "HTTPHeader.X:A"},
        {u"Host=h;HTTPPath={p HTTP/1.0\r\nX: y}", MYERR_HY024, "HTTPPath"},
        {u"Host=h;hive.a={1;drop table t}", MYERR_HY024, "hive.a"},
    };
    // Each input must throw. ADD_FAILURE marks one that parsed without error. An unclosed brace,
    // or text after a closing brace, gives HY000. A switch spelling that is not accepted, a header
    // name with a blank or colon, a line break in a header value or HTTPPath, or a ";" in a
    // session value gives HY024. The message must name the key and must not contain "secret".
    for (const auto& c : cases) {
        QuintrelIdentifier identifier;
        try {
            identifier.parseConnectionString(c.input);
            ADD_FAILURE() << toUtf8(c.input);
        } catch (const ODBCException& e) {
            EXPECT_EQ(c.errorId, e.errorId()) << toUtf8(c.input);
            EXPECT_NE(std::string::npos, toUtf8(e.text()).find(c.key)) << toUtf8(e.text());
            EXPECT_EQ(std::string::npos, toUtf8(e.text()).find("secret")) << toUtf8(e.text());
        }
    }
}

TEST(Identifier, UnknownMechanismThrows) {
    // Mechanism names must match exactly, so "kerberos" is refused, and an unknown mechanism held
    // in a data source fails the same way.
    for (const char16_t* input : {u"Host=h;Hive=x;Mech=kerberos", u"DSN=BadMech"}) {
        QuintrelIdentifier identifier;
        try {
            identifier.parseConnectionString(input);
            ADD_FAILURE() << toUtf8(input);
        } catch (const ODBCException& e) {
            EXPECT_EQ(MYERR_HY000, e.errorId());
            EXPECT_EQ(u"Not supported mechanism type!", e.text());
        }
    }
}

TEST(Identifier, SessionSettingsFromStringAndDataSourceAccumulate) {
    QuintrelIdentifier identifier;
    // Keys starting with "hive.", "zorb." or "quintrel." become session settings stored as whole
    // "key=value" text, empty values and later "=" included. "HIVE.upper" is left out of the
    // expected set, so the prefix must match in case. Full adds its own three settings.
    identifier.parseConnectionString(u"DSN=Full;hive.exec.dynamic=x=y;HIVE.upper=1;zorb.a=;quintrel.b=2");
    std::set<WString> expected = {u"hive.exec.dynamic=x=y",   u"zorb.a=",      u"quintrel.b=2",
                                  u"hive.exec.parallel=true", u"zorb.cache=1", u"quintrel.trace=on"};
    EXPECT_EQ(expected, identifier.getServerSettings());

    // A second parse starts from a clean map but keeps the session settings.
    identifier.parseConnectionString(u"Host=h;hive.later=1");
    expected.insert(u"hive.later=1");
    EXPECT_EQ(expected, identifier.getServerSettings());
    // The second parse drops the earlier DSN, and Port falls back to its default rather than the
    // source's value.
    EXPECT_FALSE(identifier.hasKey(u"DSN"));
    EXPECT_EQ(u"10000", identifier.getValue(u"Port"));
}

TEST(Identifier, MechanismKeysComeBackWithEveryParse) {
    QuintrelIdentifier identifier;
    WString missing;
    int id = 0;
    // Each parse works out the mechanism's required keys afresh. Switching to LDAP then asks for
    // Password, and Kerberos with FQDN given is complete again.
    identifier.parseConnectionString(u"Host=h;Hive=x");
    EXPECT_TRUE(identifier.checkRequired(missing, id));
    identifier.parseConnectionString(u"Host=h;Hive=x;Mech=LDAP");
    EXPECT_FALSE(identifier.checkRequired(missing, id));
    EXPECT_EQ(u"Password", missing);
    identifier.parseConnectionString(u"Host=h;Hive=x;Mech=Kerberos;FQDN=f");
    EXPECT_TRUE(identifier.checkRequired(missing, id));
}

TEST(Identifier, MechanismTexts) {
    EXPECT_EQ(MECH_NONE, QuintrelIdentifier::getMechTypeEnum(u"NONE"));
    EXPECT_EQ(MECH_KERBEROS, QuintrelIdentifier::getMechTypeEnum(u"Kerberos"));
    EXPECT_EQ(MECH_LDAP, QuintrelIdentifier::getMechTypeEnum(u"LDAP"));
    EXPECT_EQ(MECH_TOKEN, QuintrelIdentifier::getMechTypeEnum(u"Token"));
    EXPECT_EQ(MECH_TICKET, QuintrelIdentifier::getMechTypeEnum(u"Ticket"));
    // Names must match in case exactly, and both the lower-case and the empty text throw
    // ODBCException.
    EXPECT_THROW(QuintrelIdentifier::getMechTypeEnum(u"none"), ODBCException);
    EXPECT_THROW(QuintrelIdentifier::getMechTypeEnum(u""), ODBCException);
}

}  // namespace

// Every key a data source may hold is read as the same setting from a connection string: the data source
// [EveryKey] names each of them once, and a connection string with the same keys and values must give the
// same settings.
TEST(Identifier, EveryKeyReadsTheSameFromStringAndDataSource) {
    QuintrelIdentifier fromDsn;
    fromDsn.parseConnectionString(u"DSN=EveryKey");
    WString text;
    size_t keys = 0;
    for (const QuintrelIdentifier::AcceptedKey& key : QuintrelIdentifier::acceptedKeys()) {
        // Skips keys a data source cannot hold, and DSN itself.
        if (!key.inDataSource || key.canonical == u"DSN") continue;
        // After the data-source parse, five keys are allowed to be unset; every other key the
        // source may hold must be present.
        ASSERT_TRUE(fromDsn.hasKey(key.canonical) || key.canonical == u"Kuser" ||
                    key.canonical == u"Keytab" || key.canonical == u"FQDN" || key.canonical == u"Token" ||
                    key.canonical == u"Ticket")
            << "the data source's " << toUtf8(key.canonical) << " was not read";
        // The raw text stored in [EveryKey] for this key must be non-empty, so the source has to
        // name every such key.
        const WString value = readDsnValue(u"EveryKey", key.canonical);
        ASSERT_FALSE(value.empty()) << "[EveryKey] lacks " << toUtf8(key.canonical);
        // Values are appended without braces, so this relies on [EveryKey] values holding no ";"
        // or leading "{".
        text += key.canonical + u"=" + value + u";";
        ++keys;
    }
    QuintrelIdentifier fromString;
    fromString.parseConnectionString(text);
    // Guards against the accepted-key list, or the source, shrinking to a handful of keys.
    EXPECT_GE(keys, 30u);
    for (const QuintrelIdentifier::AcceptedKey& key : QuintrelIdentifier::acceptedKeys()) {
        if (!key.inDataSource || key.canonical == u"DSN") continue;
        EXPECT_EQ(toUtf8(fromDsn.getValue(key.canonical)), toUtf8(fromString.getValue(key.canonical)))
            << toUtf8(key.canonical);
    }
    // StrColSize comes from the data source as 321, confirming the source was read.
    EXPECT_EQ(u"321", fromDsn.getValue(u"StrColSize"));
}
