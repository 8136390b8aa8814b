// Serving a large result must cost the server clearly less CPU than a client needs to take it in.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "DevServerProcess.h"
#include "TestClient.h"

using namespace quintrel::testing;

namespace {

// Sums the process's user and system CPU time from /proc/<pid>/stat. The command name sits in
// parentheses and may hold spaces, so parsing resumes two characters past the last ')', at field
// 3. The loop counts from 3, so utime is field 14 and stime field 15, both in clock ticks. For
// example, 250 plus 50 ticks at 100 ticks per second gives 3.0 s.
double processCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Measures CPU time of the calling thread only, so it counts the fetch loop's decoding but not
// other threads of the test process.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST(Speed, AMillionRowsOfEightColumnsInBlocksOfTenThousand) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "CPU comparisons mean nothing under the sanitizers";
#endif
    DevServerProcess server;
    TestClient client(server.port());
    const auto session = client.openSession();
    client.query(
        session,
        "create table big (i INT, g BIGINT, d DOUBLE, s STRING, v VARCHAR(20), m DECIMAL(10,2), dt DATE, "
        "b BOOLEAN);"
        "insert into big with recursive n(x) as (select 1 union all select x + 1 from n where x < 1000000) "
        "select x, x * 1000, x / 7.0, 'name ' || x, 'v' || (x % 1000), x / 100.0, "
        "date('2020-01-01', '+' || (x % 365) || ' days'), x % 2 from n");
    // The query is started before either counter is sampled, so creating and filling the table
    // stays outside both measurements.
    const auto op = client.run(session, "select * from big");
    const double serverBefore = processCpuSeconds(server.pid());
    const double clientBefore = threadCpuSeconds();
    cli::TFetchResultsReq req;
    req.operationHandle = op;
    // Ten thousand rows per fetch means one million rows arrive in 100 full blocks, plus a final
    // empty block if hasMoreRows stays set.
    req.maxRows = 10000;
    req.orientation = cli::TFetchOrientation::FETCH_FIRST;
    size_t rows = 0;
    for (;;) {
        cli::TFetchResultsResp resp;
        client.rpc().FetchResults(resp, req);
        ASSERT_EQ(cli::TStatusCode::SUCCESS_STATUS, resp.status.statusCode);
        ASSERT_EQ(8u, resp.results.columns.size());
        // Each block's row count is taken from column 3, the s column, whose string values hold
        // one entry per row.
        const size_t block = resp.results.columns[3].stringVal.values.size();
        rows += block;
        // Stopping on an empty block as well as on hasMoreRows keeps the loop finite if the server
        // never clears the flag.
        if (block == 0 || !resp.hasMoreRows) break;
        req.orientation = cli::TFetchOrientation::FETCH_NEXT;
    }
    const double decoding = threadCpuSeconds() - clientBefore;
    const double served = processCpuSeconds(server.pid()) - serverBefore;
    EXPECT_EQ(1000000u, rows);
    std::printf("server CPU %.2f s, client decoding CPU %.2f s for %zu rows\n", served, decoding, rows);
    // RecordProperty writes the figures, as integer milliseconds, into gtest's XML report next to
    // the printed line.
    RecordProperty("server_cpu_ms", static_cast<int>(served * 1000));
    RecordProperty("client_cpu_ms", static_cast<int>(decoding * 1000));
    // Only decoding the Thrift messages already takes the client more than serving them takes the server.
    EXPECT_LT(served, decoding);
}

}  // namespace
