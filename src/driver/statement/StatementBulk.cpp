// Bulk operations: the rows of the application's rowset are added or deleted through a generated insert or
// delete whose parameters are the bound row buffers; SQLSetPos is accepted without effect.
#include <utility>

#include "driver/statement/ODBCStatement.h"

namespace quintrel {
namespace {

WString joinedNames(const std::vector<WString>& names, const char16_t* separator) {
    WString text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += separator;
        text += names[i];
    }
    return text;
}

}  // namespace

std::vector<WString> ODBCStatement::getColumnNames() const {
    std::vector<WString> names;
    const SQLSMALLINT count = ird_->recordCount();
    for (SQLSMALLINT i = 0; i < count; ++i) {
        const WString& name = ird_->records()[static_cast<size_t>(i)]->text(SQL_DESC_NAME);
        if (name.size() >= MAX_COLUMN_NAME_LEN) {
            THROW_ODBC(MYERR_HY000, u"length of column name > MAX_COLUMN_NAME_LEN");
        }
        // The name as a terminated buffer would hold it.
        names.push_back(name.substr(0, name.find(u'\0')));
    }
    if (names.empty()) THROW_ODBC(MYERR_HY000, u"none column selected");
    return names;
}

WString ODBCStatement::genBulkSql(SQLUSMALLINT operation, const WString& tableName,
                                  const std::vector<WString>& columnNames) {
    if (tableName.empty()) THROW_ODBC(MYERR_HY000, u"invalid tableName");
    if (columnNames.empty()) THROW_ODBC(MYERR_HY000, u"none column selected");
    const std::vector<WString> markers(columnNames.size(), u"?");
    switch (operation) {
        case SQL_UPDATE:
            THROW_ODBC(MYERR_HY000, u"unsupported bulk update operation");
        case SQL_ADD:
            return u"insert into " + tableName + u"(" + joinedNames(columnNames, u",") + u") values(" +
                   joinedNames(markers, u",") + u")";
        case SQL_DELETE_BY_BOOKMARK:
            // Conditions separated by commas: the form the batch delete reads for several rows.
            return u"delete from " + tableName + u" where " + joinedNames(columnNames, u"=?,") + u"=?";
        default:
            THROW_ODBC(MYERR_HY000, u"unsupported bulk operation");
    }
}

SQLRETURN ODBCStatement::sqlBulkOperations(SQLUSMALLINT operation) {
    return guardedCall(*this, [&]() -> SQLRETURN {
        // The target is this statement's own: the table and columns of the last query it ran. It is
        // replaced whole, so that a failure keeps the earlier target intact.
        if (processor()->statementClass() == SQLTYPE_QUERY) {
            WString table = processor()->getSelectedTableName();
            std::vector<WString> columns = getColumnNames();
            if (!bulk_) bulk_ = std::make_unique<BulkTarget>();
            bulk_->table = std::move(table);
            bulk_->columns = std::move(columns);
        }
        const BulkTarget none;
        const BulkTarget& target = bulk_ ? *bulk_ : none;
        const WString text = genBulkSql(operation, target.table, target.columns);
        QLOG_DEBUG("bulk operation " << operation << ": " << toUtf8(text));

        // Each row of the rowset becomes one parameter set, for this execution only: afterwards the
        // application's parameter bindings and parameter set count are back, so that no later execution
        // reads the row buffers or writes parameter statuses into the row status array.
        OdbcApd applicationParameters(this);
        applicationParameters = *apd_;
        const auto parameterSets = static_cast<intptr_t>(attributes()[SQL_ATTR_PARAMSET_SIZE].value());
        struct Restore {
            ODBCStatement& statement;
            OdbcApd& saved;
            intptr_t sets;
            ~Restore() {
                try {
                    *statement.apd_ = saved;
                    statement.attributes().setAttribute(SQL_ATTR_PARAMSET_SIZE,
                                                        reinterpret_cast<SQLPOINTER>(sets), 0);
                } catch (...) {
                    QLOG_ERROR("sqlBulkOperations: the parameter bindings could not be restored");
                }
            }
        } restore{*this, applicationParameters, parameterSets};
        apd_->bindFromArd(*ard_);
        return sqlExecDirect(reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str())),
                             static_cast<SQLINTEGER>(text.size()));
    });
}

SQLRETURN ODBCStatement::sqlSetPos(SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT) {
    return guardedCall(*this, [&] {
        if (!cursor()) THROW_ODBC(MYERR_HY009, u"Cursor Name is NULL ");
        return SQLRETURN(SQL_SUCCESS);
    });
}

}  // namespace quintrel
