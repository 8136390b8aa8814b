// Deterministic fault injection: a fault fires at the Nth call of a named method counted from the moment it
// was armed (by --fault or by "set quintrel.fault=RULE"), once.
//
//   RULE = ACTION:METHOD[:N[:ARG]]     METHOD is a TCLIService method name or * for any; N defaults to 1
//   drop       close the connection instead of answering
//   stall      wait ARG milliseconds (default 5000), then answer normally
//   malformed  answer with a SASL frame of bytes that are no Thrift message
//   oversized  answer with a frame header announcing ARG bytes (default 200 MiB), then close
//   negative   answer with a frame header whose length is negative, then close
//   exception  answer with a Thrift EXCEPTION message (TApplicationException INTERNAL_ERROR)
//   unknownmethod  answer with a Thrift EXCEPTION message (TApplicationException UNKNOWN_METHOD), as a
//              server without the method does
//   forget     forget every session (as a restarted server would), then answer normally
//   reset      reset the connection (RST) instead of answering
//   hang       never answer (until the server stops)
//   execdrop   run the call, then close the connection instead of sending its reply
//   shortcolumn  answer FetchResults with two columns (INT, STRING) of 3 and 2 values
//   wrongmember  answer FetchResults with two columns whose second holds INT values where STRING ones belong
//   hugecount    answer FetchResults with a reply of about 70 bytes that announces 1,900,000 columns, then
//   close
//   state      answer GetOperationStatus with the operation state ARG (any number, 8 is the standard
//   TIMEDOUT)
//   split      answer normally, the reply in two SASL frames, the first of ARG bytes (default 1; at most
//   all but the last)
//   flip       answer normally with byte ARG of the reply's message (default 0) inverted
//   error      answer with status ERROR_STATUS, message "injected error at METHOD", SQLSTATE 42000, code
//   10042 rowform    answer FetchResults with its rows in the row-based form, whatever the protocol version
// "forget" alone forgets every other session at once; "clear" disarms every fault.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quintrel::devserver {

enum class FaultAction {
    Drop,
    Stall,
    Malformed,
    Oversized,
    Negative,
    Exception,
    UnknownMethod,
    Forget,
    Reset,
    Hang,
    ExecDrop,
    ShortColumn,
    WrongMember,
    HugeCount,
    State,
    Split,
    Flip,
    Error,
    RowForm
};

struct FaultRule {
    FaultAction action = FaultAction::Drop;
    std::string method;  // empty: fires at once (only "forget")
    int64_t nth = 1;
    int64_t argument = -1;

    // Raises std::invalid_argument with a message on a malformed text.
    static FaultRule parse(const std::string& text);
    int64_t argumentOr(int64_t fallback) const { return argument >= 0 ? argument : fallback; }
};

class FaultInjector {
  public:
    void arm(const FaultRule& fault);
    void clear();
    // Counts the call against every armed fault and returns the one that fires now, if any.
    std::optional<FaultRule> onCall(const std::string& method);

  private:
    struct Armed {
        FaultRule rule;
        int64_t calls = 0;
    };
    std::mutex mutex_;
    std::vector<Armed> armed_;
};

}  // namespace quintrel::devserver
