#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// The escape parser's generated constructors are part of the driver's export table.
TEST(DriverExports, EscapeParserConstructorsAreExported) {
    void* driver = dlopen(QUINTREL_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, driver) << dlerror();
    for (const char* name : {"EscapeParserLexerNew", "EscapeParserLexerNewSSD", "EscapeParserParserNew",
                             "EscapeParserParserNewSSD"}) {
        EXPECT_NE(nullptr, dlsym(driver, name)) << name;
    }
    dlclose(driver);
}

}  // namespace
