// Converting fixed-size values and short texts must not allocate per cell.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "driver/descriptors/ODBCTypeTranslator.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// Every replaceable allocation form counts and pairs malloc with free.
void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

using namespace quintrel;

namespace {

struct Cell {
    SQLSMALLINT sourceType;
    std::string source;
    SQLSMALLINT targetType;
};

TEST(ConversionAllocation, FixedSizeValuesAndShortTextsDoNotAllocate) {
    int32_t integer = -123456;
    double real = 3.25;
    int64_t big = 1234567890123;
    const Cell cells[] = {
        {SQL_C_SLONG, std::string(reinterpret_cast<char*>(&integer), 4), SQL_C_SLONG},
        {SQL_C_SLONG, std::string(reinterpret_cast<char*>(&big), 8), SQL_C_SBIGINT},
        {SQL_C_SLONG, std::string(reinterpret_cast<char*>(&integer), 4), SQL_C_CHAR},
        {SQL_C_DOUBLE, std::string(reinterpret_cast<char*>(&real), 8), SQL_C_DOUBLE},
        {SQL_C_DOUBLE, std::string(reinterpret_cast<char*>(&real), 8), SQL_C_CHAR},
        {SQL_C_CHAR, "a short text value", SQL_C_CHAR},
        {SQL_C_CHAR, "a short text value", SQL_C_WCHAR},
        {SQL_C_CHAR, "12345.678", SQL_C_DOUBLE},
        {SQL_C_CHAR, "-12345.678", SQL_C_NUMERIC},
        {SQL_C_CHAR, "2024-01-02 03:04:05.123456", SQL_C_TYPE_TIMESTAMP},
        {SQL_C_BINARY, "\x01\x02\x03", SQL_C_CHAR},
    };
    ODBCTypeTranslator translator;
    alignas(8) char target[256];
    counting = true;
    for (int round = 0; round < 100; ++round) {
        for (const Cell& cell : cells) {
            translator.setSource(cell.source.data(), static_cast<SQLLEN>(cell.source.size()));
            SQLLEN consumed = 0;
            SQLLEN length = sizeof(target);
            translator.convertTypeValue(cell.sourceType, cell.targetType, consumed, target, length);
        }
    }
    counting = false;
    EXPECT_EQ(0, allocations.load());
}

}  // namespace
