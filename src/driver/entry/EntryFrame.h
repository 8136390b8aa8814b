// The one frame that every exported ODBC function runs in: log lines, parameter dumps, catch-all.
#pragma once

#include <sql.h>

#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>

#include "common/Logging.h"

namespace quintrel {

// A parameter dumped as the value it points to (when non-null).
template <typename T>
struct PointedValue {
    const T* pointer;
};
template <typename T>
PointedValue<T> pointee(const T* pointer) {
    return {pointer};
}

// Writes one DEBUG line per parameter: indent, name, ": ", value.
class ParamDump {
  public:
    explicit ParamDump(const char* indent = "   ") : indent_(indent) {}

    template <typename T>
    ParamDump& operator()(const char* name, T value) {
        std::ostringstream line;
        line << indent_ << name << ": ";
        write(line, value);
        QLOG_DEBUG(line.str());
        return *this;
    }

  private:
    template <typename T>
    static void write(std::ostringstream& out, T value) {
        if constexpr (std::is_pointer_v<T>) {
            out << pointerText(reinterpret_cast<const void*>(value));
        } else if constexpr (std::is_integral_v<T> && sizeof(T) == 1) {
            out << static_cast<int>(value);
        } else {
            out << value;
        }
    }
    template <typename T>
    static void write(std::ostringstream& out, PointedValue<T> value) {
        if (value.pointer) {
            write(out, *value.pointer);
        } else {
            out << pointerText(nullptr);
        }
    }

    const char* indent_;
};

struct NoDump {
    void operator()(ParamDump&) const {}
};

enum FrameFlags : unsigned {
    FRAME_PLAIN = 0,
    FRAME_NO_OPENING = 1,       // neither the opening rule nor "Fun: " (SQLColAttributeW)
    FRAME_DUMP_AFTER_ONLY = 2,  // parameters dumped after the call only
    FRAME_END_AT_DEBUG = 4,     // "End Fun: " at DEBUG instead of INFO (SQLAllocEnv)
    FRAME_CATCH_AS_END = 8,     // the catch-all logs "End Fun: " (SQLDriverConnectW)
};

// Zero-fills an output buffer of `length` bytes when both are usable.
inline void zeroFill(void* buffer, long long length) {
    if (buffer && length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
}

template <typename Dump, typename Call>
SQLRETURN entryFrame(const char* name, unsigned flags, Dump&& dump, Call&& call) {
    // Each level is looked up once before the call: DEBUG enabled implies INFO enabled.
    const bool debug = QLOG_ENABLED(DEBUG);
    const bool info = debug || QLOG_ENABLED(INFO);
    if (info && !(flags & FRAME_NO_OPENING)) {
        QLOG_DEBUG("=========================");
        QLOG_INFO("Fun: " << name);
    }
    ParamDump dumper;
    if (debug && !(flags & FRAME_DUMP_AFTER_ONLY)) dump(dumper);
    SQLRETURN result;
    try {
        result = call();
    } catch (...) {
        if (flags & FRAME_CATCH_AS_END) {
            QLOG_ERROR("End Fun: " << name);
        } else {
            QLOG_ERROR("Fun: " << name);
        }
        result = SQL_ERROR;
    }
    // The call may have changed the level (a connection's LogLevel key).
    if (QLOG_ENABLED(INFO)) {
        if (flags & FRAME_END_AT_DEBUG) {
            QLOG_DEBUG("End Fun: " << name << " With " << result);
        } else {
            QLOG_INFO("End Fun: " << name << " With " << result);
        }
        if (debug) dump(dumper);
        QLOG_DEBUG("----------------------------");
    } else if (debug) {
        dump(dumper);
    }
    return result;
}

template <typename Call>
SQLRETURN entryFrame(const char* name, Call&& call) {
    return entryFrame(name, FRAME_PLAIN, NoDump(), std::forward<Call>(call));
}

}  // namespace quintrel
