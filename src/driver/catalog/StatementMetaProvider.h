// The metadata provider of a statement: it answers the SQL processor's questions about tables and procedures
// through the statement's own catalog functions, binding and fetch, and then puts the statement's
// descriptors back as the application had them.
#pragma once

#include <memory>

#include "driver/descriptors/OdbcDesc.h"
#include "driver/sql/MetaProvider.h"

namespace quintrel {

class ODBCStatement;

class StatementMetaProvider : public MetaProvider {
  public:
    // `defaultDatabase`: the connection's database, used where a procedure names none.
    StatementMetaProvider(ODBCStatement* statement, WString defaultDatabase);

    MetaRetCode getAllColumns(const WString& dbName, const WString& tableName,
                              std::vector<WString>& names) override;
    MetaRetCode getProcedureColumns(WString dbName, const WString& procedureName,
                                    std::vector<WString>& typeNames) override;
    RowKeyKind getRowKeyInfo(const WString& dbName, const WString& tableName, WString& keyName,
                             std::vector<WString>& fieldNames, std::vector<WString>& fieldTypes) override;

    // Copies the statement's four descriptors aside and empties them (default headers, no records).
    void saveDescriptors();
    // Copies the saved descriptors back into the statement's.
    void restoreDescriptors();

    const WString& defaultDatabase() const { return defaultDatabase_; }

  private:
    class Session;

    // The copy of one of the statement's descriptors, made by the first question that needs it.
    OdbcDesc& saved(DescKind kind);

    std::unique_ptr<OdbcDesc> saved_[4];
    ODBCStatement* statement_;
    WString defaultDatabase_;
};

}  // namespace quintrel
