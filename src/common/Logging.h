// The driver's one logger, "ODBC.HANDLER", and the macros every module logs through.
// A line is only built when its level is enabled (the log4cplus macros test first).
#pragma once

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <string>

namespace quintrel {

log4cplus::Logger& odbcLogger();

// One-time log4cplus initialisation (idempotent, never throws); returns false when it failed.
bool initLoggingOnce();

// A pointer as log lines write it: 16 upper-case hexadecimal digits, "0x00000000" for null.
std::string pointerText(const void* pointer);

// Re-applies "log4cplus.properties" from the driver directory, then the connection keys' settings. The
// driver's logger logs errors only when the file configures neither it, its parent "ODBC" nor the root.
void configureLogging();

// The LogLevel and LogPath keys of a connection; they apply to the whole process and take precedence over
// the file. level: OFF, FATAL, ERROR, WARN, INFO, DEBUG or TRACE (any case); empty keeps the current one.
// folder: the driver's log also goes to "<folder>/quintrelodbc_<pid>.log"; empty keeps the current one.
// Returns false when the level is none of those names; it is ignored then (the folder still applies).
// The file is created 0600 and never opened through a link; an existing file that is not this user's own
// single-linked regular file is refused, and `refusal` (when given) says why.
bool applyLogKeys(const std::string& level, const std::string& folder, std::string* refusal = nullptr);

// The file the LogPath key's folder gets for this process.
std::string processLogFile(const std::string& folder);

}  // namespace quintrel

#define QLOG_DEBUG(expr) LOG4CPLUS_DEBUG(::quintrel::odbcLogger(), expr)
#define QLOG_INFO(expr) LOG4CPLUS_INFO(::quintrel::odbcLogger(), expr)
#define QLOG_WARN(expr) LOG4CPLUS_WARN(::quintrel::odbcLogger(), expr)
#define QLOG_ERROR(expr) LOG4CPLUS_ERROR(::quintrel::odbcLogger(), expr)
#define QLOG_ENABLED(level) ::quintrel::odbcLogger().isEnabledFor(log4cplus::level##_LOG_LEVEL)
