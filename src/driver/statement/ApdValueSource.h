// The SQL processor's view of a statement's bound parameter values: the application parameter descriptor,
// converted to the SQL types of the implementation parameter descriptor.
#pragma once

#include "driver/descriptors/OdbcDesc.h"
#include "driver/sql/ParamValueSource.h"
#include "driver/statement/ODBCStatement.h"
#include "driver/statement/ParameterConversion.h"

namespace quintrel {

class ApdValueSource : public ParamValueSource {
  public:
    explicit ApdValueSource(ODBCStatement* statement) : statement_(statement) {}

    uint64_t recordCount() const override { return static_cast<uint64_t>(statement_->apd()->recordCount()); }
    // A record that waits for data at execution (it becomes the APD's current parameter).
    bool needsData() override { return statement_->apd()->nextUnsuppliedRecord() != nullptr; }
    uint64_t arraySize() const override { return statement_->apd()->arraySize(); }
    bool ignored(uint64_t row) const override { return statement_->paramSetIgnored(row); }
    // "NULL" for a value whose indicator is SQL_NULL_DATA, else the literal of the converted value.
    WString renderedValue(uint64_t recordNumber, uint64_t row) override {
        OdbcIpd* ipd = statement_->ipd();
        const OdbcDescRec* ipdRecord =
            recordNumber <= static_cast<uint64_t>(ipd->recordCount()) ? ipd->getRec(recordNumber) : nullptr;
        return convertParameter(*statement_->apd()->getRec(recordNumber), ipdRecord, row).literal;
    }

  private:
    ODBCStatement* statement_;
};

}  // namespace quintrel
