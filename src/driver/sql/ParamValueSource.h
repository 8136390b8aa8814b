// Where the SQL processor reads bound parameter values when they travel inside the SQL text:
// the statement's application parameter descriptor.
#pragma once

#include <cstdint>

#include "common/Text.h"

namespace quintrel {

class ParamValueSource {
  public:
    virtual ~ParamValueSource() = default;

    // Number of parameter records.
    virtual uint64_t recordCount() const = 0;

    // True when some record still waits for its data; the first such record becomes the current one.
    virtual bool needsData() = 0;

    // SQL_DESC_ARRAY_SIZE: the number of parameter sets bound.
    virtual uint64_t arraySize() const = 0;

    // Whether parameter set `row` (0-based) is marked SQL_PARAM_IGNORE: it is not sent.
    virtual bool ignored(uint64_t /*row*/) const { return false; }

    // The SQL literal of record `recordNumber` (1-based) for parameter set `row` (0-based): apostrophe-quoted
    // for character, binary, date, timestamp and year-month interval values, unescaped. Raises on failure.
    virtual WString renderedValue(uint64_t recordNumber, uint64_t row) = 0;
};

}  // namespace quintrel
