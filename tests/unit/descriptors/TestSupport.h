// Helpers shared by the descriptor tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/handles/ODBCException.h"
#include "driver/handles/OdbcObject.h"

namespace quintrel::test {

// Raw bytes of a value.
template <typename T>
std::string bytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

inline std::string bytesOf(const char16_t* text) {
    return std::string(reinterpret_cast<const char*>(text), 2 * std::char_traits<char16_t>::length(text));
}

template <typename T>
T valueOf(const std::string& bytes) {
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

// The state and text of the exception `call` throws (empty state when it throws none).
template <typename Call>
std::pair<std::u16string, std::u16string> thrownError(Call&& call) {
    try {
        call();
    } catch (const ODBCException& e) {
        int id = e.errorId();
        return {sqlStateTable[id].sqlstate, e.text()};
    }
    return {};
}

// The diagnostic record an ODBC-level method posted.
// A UTF-16 buffer as the ODBC functions take it.
inline SQLWCHAR* sqlw(char16_t* text) {
    return reinterpret_cast<SQLWCHAR*>(text);
}

inline std::pair<std::u16string, std::u16string> postedError(const OdbcObject& object) {
    const tagERROR& record = object.error().record();
    return {record.sqlstate, record.message};
}

}  // namespace quintrel::test
