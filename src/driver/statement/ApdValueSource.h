// The SQL processor's view of a statement's bound parameter values: the application parameter descriptor.
#pragma once

#include "driver/descriptors/OdbcDesc.h"
#include "driver/sql/ParamValueSource.h"

namespace quintrel {

class ApdValueSource : public ParamValueSource {
  public:
    explicit ApdValueSource(OdbcApd* apd) : apd_(apd) {}

    uint64_t recordCount() const override { return static_cast<uint64_t>(apd_->recordCount()); }
    // A record that waits for data at execution (it becomes the APD's current parameter).
    bool needsData() override { return apd_->nextUnsuppliedRecord() != nullptr; }
    uint64_t arraySize() const override { return apd_->arraySize(); }
    // "NULL" for a value whose indicator is SQL_NULL_DATA, else the literal of the bound value.
    WString renderedValue(uint64_t recordNumber, uint64_t row) override {
        return apd_->getRec(recordNumber)->getValueNameAsString(row);
    }

  private:
    OdbcApd* apd_;
};

}  // namespace quintrel
