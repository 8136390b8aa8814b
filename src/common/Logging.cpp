#include "common/Logging.h"

#include <log4cplus/configurator.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <log4cplus/config.hxx>
#include <memory>
#include <mutex>
#include <optional>

#include "common/Installer.h"
#include "common/Text.h"

namespace quintrel {

log4cplus::Logger& odbcLogger() {
    static log4cplus::Logger logger = [] {
        // No appender until a configuration names one: stay quiet rather than warn on stderr.
        log4cplus::helpers::LogLog::getLogLog()->setQuietMode(true);
        log4cplus::Logger instance = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("ODBC.HANDLER"));
        // Errors only until "log4cplus.properties" says otherwise: without it the library's default (DEBUG)
        // would build every trace line of every call for no appender.
        if (instance.getLogLevel() == log4cplus::NOT_SET_LOG_LEVEL)
            instance.setLogLevel(log4cplus::ERROR_LOG_LEVEL);
        return instance;
    }();
    return logger;
}

bool initLoggingOnce() {
    static std::once_flag once;
    static bool ok = false;
    try {
        std::call_once(once, [] {
            log4cplus::initialize();
            log4cplus::setThreadPoolSize(1);
            odbcLogger();
            ok = true;
        });
    } catch (...) {
        return false;
    }
    return ok;
}

std::string pointerText(const void* pointer) {
    if (!pointer) return "0x00000000";
    char text[17];
    std::snprintf(text, sizeof text, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

namespace {

const char* const kAppenderName = "quintrelLogPath";

// What the LogLevel and LogPath keys asked for; kept for the life of the process.
struct KeySettings {
    std::mutex mutex;
    std::optional<log4cplus::LogLevel> level;
    std::string folder;
    log4cplus::SharedAppenderPtr appender;
};

KeySettings& keySettings() {
    static KeySettings* settings = new KeySettings();  // outlives every handle freed at exit
    return *settings;
}

std::optional<log4cplus::LogLevel> parseLevel(const std::string& text) {
    std::string upper;
    for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::pair<const char*, log4cplus::LogLevel> levels[] = {
        {"OFF", log4cplus::OFF_LOG_LEVEL},     {"FATAL", log4cplus::FATAL_LOG_LEVEL},
        {"ERROR", log4cplus::ERROR_LOG_LEVEL}, {"WARN", log4cplus::WARN_LOG_LEVEL},
        {"INFO", log4cplus::INFO_LOG_LEVEL},   {"DEBUG", log4cplus::DEBUG_LOG_LEVEL},
        {"TRACE", log4cplus::TRACE_LOG_LEVEL},
    };
    for (const auto& [name, level] : levels) {
        if (upper == name) return level;
    }
    return std::nullopt;
}

// Puts the keys' level and file on the driver's logger; the caller holds the settings' mutex.
void applyKeySettings(KeySettings& settings) {
    log4cplus::Logger& logger = odbcLogger();
    if (settings.level) logger.setLogLevel(*settings.level);
    if (settings.appender && !logger.getAppender(LOG4CPLUS_TEXT(kAppenderName))) {
        logger.addAppender(settings.appender);
    }
}

// True when the file sets the level of the driver's logger, directly or through an ancestor.
bool configuresDriverLogger(const log4cplus::helpers::Properties& properties) {
    for (const char* key :
         {"log4cplus.rootLogger", "log4cplus.logger.ODBC", "log4cplus.logger.ODBC.HANDLER"}) {
        if (properties.exists(LOG4CPLUS_TEXT(key))) return true;
    }
    return false;
}

}  // namespace

std::string processLogFile(const std::string& folder) {
    return folder + "/quintrelodbc_" + std::to_string(static_cast<long>(getpid())) + ".log";
}

void configureLogging() {
    KeySettings& settings = keySettings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    log4cplus::Logger& logger = odbcLogger();
    try {
        std::string path = toUtf8(driverDirectory()) + "/log4cplus.properties";
        bool fileDecides = false;
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            log4cplus::helpers::Properties properties(LOG4CPLUS_STRING_TO_TSTRING(path));
            fileDecides = configuresDriverLogger(properties);
            // The file decides afresh each time: a level it no longer sets falls back to the default.
            logger.setLogLevel(log4cplus::NOT_SET_LOG_LEVEL);
            log4cplus::PropertyConfigurator configurator(properties, log4cplus::Logger::getDefaultHierarchy(),
                                                         0);
            configurator.configure();
        }
        if (!fileDecides) logger.setLogLevel(log4cplus::ERROR_LOG_LEVEL);
    } catch (...) {
        // A broken configuration leaves the hierarchy as it was.
    }
    applyKeySettings(settings);
}

bool applyLogKeys(const std::string& levelText, const std::string& folder) {
    std::optional<log4cplus::LogLevel> level;
    if (!levelText.empty()) level = parseLevel(levelText);
    KeySettings& settings = keySettings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    if (level) settings.level = level;
    if (!folder.empty() && folder != settings.folder) {
        try {
            mkdir(folder.c_str(), 0777);  // the last level only; an existing folder stays as it is
            log4cplus::SharedAppenderPtr appender(new log4cplus::FileAppender(
                LOG4CPLUS_STRING_TO_TSTRING(processLogFile(folder)), std::ios::app));
            appender->setName(LOG4CPLUS_TEXT(kAppenderName));
            appender->setLayout(std::make_unique<log4cplus::PatternLayout>(
                LOG4CPLUS_TEXT("%D{%Y-%m-%d %H:%M:%S.%q} [%t] %-5p %m%n")));
            if (settings.appender) odbcLogger().removeAppender(settings.appender);
            settings.appender = appender;
            settings.folder = folder;
        } catch (...) {
            // The folder cannot take a log file: the driver logs where it did before.
        }
    }
    applyKeySettings(settings);
    return levelText.empty() || level.has_value();
}

}  // namespace quintrel
