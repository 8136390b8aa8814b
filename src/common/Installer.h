// The driver's view of the ODBC installation, read through the installer API (odbcinst.ini, odbc.ini).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "common/Text.h"

namespace quintrel {

// The driver's section name in odbcinst.ini.
const WString& driverName();

// Value of `key` in the driver's odbcinst.ini section; empty when absent (or stored as "ERROR").
WString readDriverValue(const WString& key);

// Value of `key` in data source `dsn` of odbc.ini; empty when absent (or stored as "ERROR").
WString readDsnValue(const WString& dsn, const WString& key);

// True for the names of server session settings: beginning with "hive.", "zorb." or "quintrel.".
bool isServerSettingName(const WString& name);

// Every key name of the data source's section, in file order.
std::vector<WString> readDsnKeyNames(const WString& dsn);
// "key=value" for every key of the data source that names a server session setting.
std::set<WString> readDsnServerSettings(const WString& dsn);

// Directory of the registered driver library (cached once found; empty when not registered).
WString driverDirectory();

// Directory of the SASL plug-ins: "<driver directory>/Plugins" (UTF-8) when it exists, else the system's.
std::string saslPluginPath();

// Cuts a path before its last "/" or "\"; the whole text when it has neither.
WString parentDirectory(const WString& path);

}  // namespace quintrel
