#include "common/Logging.h"

#include <fcntl.h>
#include <log4cplus/appender.h>
#include <log4cplus/configurator.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The log file of the LogPath key, written through a descriptor that was checked when it was opened (a
// file appender would open the name again).
class PrivateFileAppender : public log4cplus::Appender {
  public:
    explicit PrivateFileAppender(int fd) : fd_(fd) {}
    ~PrivateFileAppender() override { destructorImpl(); }

    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        closed = true;
    }

  protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
        if (fd_ < 0) return;
        const std::string line = LOG4CPLUS_TSTRING_TO_STRING(formatEvent(event));
        size_t written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            written += static_cast<size_t>(n);
        }
    }

  private:
    int fd_;
};

// Opens the log file for appending: never through a symbolic link, created 0600, and only when it is this
// user's own regular file with one name. -1 with the reason otherwise.
int openPrivateLogFile(const std::string& path, std::string& why) {
    // O_NONBLOCK: a FIFO planted at the name must not hang the open.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
        why = path + (errno == ELOOP ? " is a symbolic link" : ": " + std::string(std::strerror(errno)));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = path + " is not a regular file";
    } else if (info.st_uid != ::geteuid()) {
        why = path + " belongs to another user";
    } else if (info.st_nlink != 1) {
        why = path + " has other names (hard links)";
    } else {
        if ((info.st_mode & 077) != 0) ::fchmod(fd, 0600);
        ::fcntl(fd, F_SETFL, O_APPEND);
        return fd;
    }
    ::close(fd);
    return -1;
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

bool applyLogKeys(const std::string& levelText, const std::string& folder, std::string* refusal) {
    std::optional<log4cplus::LogLevel> level;
    if (!levelText.empty()) level = parseLevel(levelText);
    KeySettings& settings = keySettings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    if (level) settings.level = level;
    if (!folder.empty() && folder != settings.folder) {
        mkdir(folder.c_str(), 0700);  // the last level only; an existing folder stays as it is
        std::string why;
        const int fd = openPrivateLogFile(processLogFile(folder), why);
        if (fd < 0) {
            // The driver logs where it did before.
            if (refusal) *refusal = "LogPath refused: " + why;
        } else {
            try {
                log4cplus::SharedAppenderPtr appender(new PrivateFileAppender(fd));
                appender->setName(LOG4CPLUS_TEXT(kAppenderName));
                appender->setLayout(std::make_unique<log4cplus::PatternLayout>(
                    LOG4CPLUS_TEXT("%D{%Y-%m-%d %H:%M:%S.%q} [%t] %-5p %m%n")));
                if (settings.appender) odbcLogger().removeAppender(settings.appender);
                settings.appender = appender;
                settings.folder = folder;
            } catch (...) {
                // The appender could not be built (it closes the descriptor with itself).
            }
        }
    }
    applyKeySettings(settings);
    return levelText.empty() || level.has_value();
}

}  // namespace quintrel
