/*
 * Reads the driver's settings from the ODBC installer's ini files through
 * SQLGetPrivateProfileStringW: the driver's own section of ODBCINST.INI and a data source's
 * section of ODBC.INI. profileString does one lookup into a fixed buffer, and profileValue repeats
 * it with a growing buffer and turns the absent marker into an empty value. readDsnKeyNames splits
 * a section's key list. The driver directory and the SASL plug-in path are computed once and kept.
 */
#include "common/Installer.h"

#include <odbcinst.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

namespace quintrel {
namespace {

const WString kOdbcInstIni = u"ODBCINST.INI";
const WString kOdbcIni = u"ODBC.INI";
// The default the installer copies out when the key is missing; profileValue maps it to an empty
// value.
const WString kAbsent = u"ERROR";
// Room for any value unixODBC reads from an ini line (1,000 characters); a longer answer asks again with
// more.
constexpr size_t kValueCharacters = 4096;

// One installer lookup; `key` empty asks for the section's key list.
std::vector<SQLWCHAR> profileString(const WString& section, const WString& key, const WString& file,
                                    size_t capacity) {
    std::vector<SQLWCHAR> buffer(capacity + 1, 0);
    SQLGetPrivateProfileStringW(reinterpret_cast<LPCWSTR>(section.c_str()),
                                key.empty() ? nullptr : reinterpret_cast<LPCWSTR>(key.c_str()),
                                reinterpret_cast<LPCWSTR>(kAbsent.c_str()), buffer.data(),
                                static_cast<int>(capacity), reinterpret_cast<LPCWSTR>(file.c_str()));
    // The buffer holds capacity + 1 elements, so this terminator stays even when the installer
    // fills every slot it was given.
    buffer[capacity] = 0;
    return buffer;
}

// The whole value: the buffer grows while the installer fills it.
WString profileValue(const WString& section, const WString& key, const WString& file, size_t capacity) {
    constexpr size_t kMostCharacters = 1 << 20;
    WString value;
    for (;;) {
        value = fromSqlWChar(profileString(section, key, file, capacity).data());
        // A value that needs the whole buffer may be cut, so the lookup is repeated with more
        // room: 4095 characters in 4096 gives 4096, not less than 4096, so it retries at 16384. It
        // stops at 1 << 20.
        if (value.size() + 1 < capacity || capacity >= kMostCharacters) break;
        capacity *= 4;
    }
    return value == kAbsent ? WString() : value;
}

// Serialises driverDirectory's check-and-fill of its cache across threads.
std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

const WString& driverName() {
    static const WString name = u"Zelmor Quintrel ODBC Driver";
    return name;
}

WString parentDirectory(const WString& path) {
    size_t cut = path.find_last_of(u"/\\");
    return cut == WString::npos ? path : path.substr(0, cut);
}

bool isServerSettingName(const WString& name) {
    // rfind with position 0 tests for a prefix, so "hive.exec.parallel" matches and "myhive.x"
    // does not.
    return name.rfind(u"hive.", 0) == 0 || name.rfind(u"zorb.", 0) == 0 || name.rfind(u"quintrel.", 0) == 0;
}

WString readDriverValue(const WString& key) {
    if (key.empty()) return WString();
    return profileValue(driverName(), key, kOdbcInstIni, kValueCharacters);
}

WString readDsnValue(const WString& dsn, const WString& key) {
    if (dsn.empty() || key.empty()) return WString();
    return profileValue(dsn, key, kOdbcIni, kValueCharacters);
}

std::vector<WString> readDsnKeyNames(const WString& dsn) {
    std::vector<WString> keys;
    if (dsn.empty()) return keys;
    const size_t capacity = 4096;
    // With no key, the installer returns the names separated by NULs and ended by an empty name.
    std::vector<SQLWCHAR> names = profileString(dsn, WString(), kOdbcIni, capacity);
    size_t start = 0;
    for (size_t i = 0; i < capacity; ++i) {
        if (names[i] != 0) continue;
        if (i == start) break;  // two terminators in a row end the list
        keys.push_back(fromSqlWChar(&names[start], static_cast<SQLINTEGER>(i - start)));
        start = i + 1;
    }
    return keys;
}

std::set<WString> readDsnServerSettings(const WString& dsn) {
    std::set<WString> settings;
    for (const WString& name : readDsnKeyNames(dsn)) {
        // Each entry reads "name=value", for example "hive.exec.parallel=true".
        if (isServerSettingName(name)) settings.insert(name + u"=" + readDsnValue(dsn, name));
    }
    return settings;
}

WString driverDirectory() {
    static WString cached;
    std::lock_guard<std::mutex> lock(cacheMutex());
    // Only a nonempty directory is kept, so a missing Driver key is looked up again on the next
    // call.
    if (cached.empty()) cached = parentDirectory(readDriverValue(u"Driver"));
    return cached;
}

std::string saslPluginPath() {
    static const std::string path = [] {
        // The lambda runs once, when the function-local static is first initialised.
        WString driver = profileValue(driverName(), u"Driver", kOdbcInstIni, 512);
        std::string besideDriver =
            (driver.empty() ? std::string() : toUtf8(parentDirectory(driver))) + "/Plugins";
        // Without a private plug-in directory the system's libsasl2 plug-ins serve.
        struct stat info;
        if (stat(besideDriver.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return std::string(QUINTREL_SASL_PLUGIN_DIR);
        return besideDriver;
    }();
    return path;
}

}  // namespace quintrel
