// Connection settings: the connection string and the data source's section turned into one map with
// canonical keys, defaults, the authentication mechanism and the server session settings.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "common/Text.h"

namespace quintrel {

enum MechType { MECH_NONE = 0, MECH_KERBEROS = 1, MECH_LDAP = 2, MECH_TOKEN = 3, MECH_TICKET = 4 };

class QuintrelIdentifier {
  public:
    using Settings = std::map<WString, WString>;

    QuintrelIdentifier();

    // Rebuilds the settings from a connection string (and its data source, when it names one). Values in
    // braces may hold ";" and "=", "}}" standing for "}".
    // `given` holds values passed apart from the text (canonical keys); they come first and are never split.
    // Throws ODBCException for an unknown mechanism.
    void parseConnectionString(const WString& text, const Settings& given = Settings());

    WString getValue(const WString& key) const;
    bool hasKey(const WString& key) const { return settings_.count(key) != 0; }

    // True when every required key is present; otherwise the first missing one and the error id to report.
    bool checkRequired(WString& missingKey, int& errorId) const;

    // "KEY=value;" for every setting, in key order, values in braces where they need them (the driver's
    // name always), so that the text reads back to the same settings. The log form leaves out every secret
    // (password, token, ticket, anonymous-login password, HTTP header values).
    WString toConnectionString() const;
    WString toLogString() const;

    Settings getSettings() const { return settings_; }
    std::set<WString> getServerSettings() const { return serverSettings_; }
    const std::set<WString>& requiredKeys() const { return requiredKeys_; }
    MechType mechType() const { return mechType_; }

    // Every key the driver reads: each spelling (lower case) with its canonical name, and where it is
    // read (a data source's section is read by canonical names only).
    struct AcceptedKey {
        WString spelling;
        WString canonical;
        bool inConnectionString;
        bool inDataSource;
    };
    static std::vector<AcceptedKey> acceptedKeys();

    static MechType getMechTypeEnum(const WString& text);
    // True for the canonical keys whose values are secrets.
    static bool isSecretKey(const WString& canonicalKey);
    // The connection string with the values of its secret keys removed (for log lines).
    static WString withoutSecrets(const WString& connectionString);

  private:
    WString connectionString(bool withSecrets) const;
    // Switch keys normalised to "1"/"0"; malformed switches, header names and values, and paths refused.
    void checkValues();

    std::set<WString> serverSettings_;
    Settings settings_;
    std::set<WString> requiredKeys_;
    MechType mechType_ = MECH_NONE;
};

}  // namespace quintrel
