// Shared by the connection unit tests: a private ODBC installation set up once per process (the driver's
// directory is cached on first use), a stand-in for the client library, and a capture of the driver's log.
#pragma once

#include <log4cplus/appender.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "driver/connection/ClientFacade.h"

namespace quintrel_test {

// The directory registered as the driver's; the test setup library can be placed there.
const std::string& installDirectory();
// Places the test setup library beside the registered driver (or removes it).
void installSetupLibrary(bool present);

// Replaces the client library while alive; counts and records the calls.
class FakeServer {
  public:
    FakeServer();
    ~FakeServer();

    // Behaviour.
    std::string openError;  // non-empty: DBOpenConnection fails with this text
    HiveReturn executeResult = HIVE_SUCCESS;
    HiveReturn closeResult = HIVE_SUCCESS;

    // What the driver did.
    int opened = 0;
    int closed = 0;
    int operationsCreated = 0;
    int operationsDestroyed = 0;
    std::vector<std::u16string> executed;
    HiveSettings lastSettings;
    std::set<HiveText> lastSessionSettings;

    static FakeServer* current;

  private:
    quintrel::ClientFacade table_;
};

// Collects the driver's log lines (all levels) while alive.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    std::string text() const;

  private:
    log4cplus::SharedAppenderPtr appender_;
    int previousLevel_;
};

}  // namespace quintrel_test
