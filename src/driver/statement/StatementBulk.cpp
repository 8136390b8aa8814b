// Bulk operations: the rows of the application's rowset are added or deleted through a generated insert or
// delete whose parameters are the bound row buffers. SQLSetPos positions the cursor within the rowset and
// refreshes rows; the cursor is read-only.
#include <algorithm>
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

SQLRETURN ODBCStatement::sqlSetPos(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lockType) {
    return guardedCall(*this, [&]() -> SQLRETURN {
        switch (operation) {
            case SQL_POSITION:
            case SQL_REFRESH:
                break;
            case SQL_UPDATE:
            case SQL_DELETE:
            case SQL_ADD:
                THROW_ODBC(MYERR_HYC00, u"Optional feature not implemented: the cursor is read-only");
            default:
                THROW_ODBC(MYERR_HY092, u"Invalid attribute/option identifier: no such SQLSetPos operation");
        }
        if (lockType == SQL_LOCK_EXCLUSIVE || lockType == SQL_LOCK_UNLOCK) {
            THROW_ODBC(MYERR_HYC00, u"Optional feature not implemented: rows cannot be locked");
        }
        if (lockType != SQL_LOCK_NO_CHANGE) {
            THROW_ODBC(MYERR_HY092, u"Invalid attribute/option identifier: no such lock type");
        }
        if (!resultSet_ || !fetch_ || fetch_->rowsetRows == 0) {
            THROW_ODBC(MYERR_24000, u"Invalid cursor state: no rowset has been fetched");
        }
        FetchState& state = *fetch_;
        if (row > state.rowsetRows) {
            THROW_ODBC(MYERR_HY107, u"Row value out of range: the rowset holds " +
                                        widen(std::to_string(state.rowsetRows)) + u" rows");
        }
        if (operation == SQL_POSITION && row == 0) {
            THROW_ODBC(MYERR_HY109, u"Invalid cursor position: SQL_POSITION needs a row of the rowset");
        }
        // A new position: SQLGetData reads that row from its start.
        state.position = row == 0 ? 0 : static_cast<size_t>(row - 1);
        std::fill(state.columnsRead.begin(), state.columnsRead.end(), 0);
        std::fill(state.readOffsets.begin(), state.readOffsets.end(), 0);
        if (operation == SQL_POSITION) return SQLRETURN(SQL_SUCCESS);

        // SQL_REFRESH: the cursor is a snapshot of the result, so the rows are converted again as fetched.
        SQLRETURN result = SQL_SUCCESS;
        const size_t firstRow = row == 0 ? 0 : state.position;
        const size_t lastRow = row == 0 ? state.rowsetRows : state.position + 1;
        bool failed = false, succeeded = false;
        for (size_t r = firstRow; r < lastRow; ++r) {
            const SQLRETURN code = refreshRow(r);
            if (code == SQL_ERROR) {
                failed = true;
            } else {
                succeeded = true;
                if (code == SQL_SUCCESS_WITH_INFO) result = SQL_SUCCESS_WITH_INFO;
            }
        }
        if (failed) {
            retSqlError(state.rowErrorId, state.rowErrorText);
            return succeeded ? SQLRETURN(SQL_SUCCESS_WITH_INFO) : SQLRETURN(SQL_ERROR);
        }
        return result == SQL_SUCCESS_WITH_INFO ? retSqlError(MYERR_01004) : result;
    });
}

SQLRETURN ODBCStatement::refreshRow(size_t rowsetRow) {
    FetchState& state = *fetch_;
    preFetchAttr(ird_->recordCount());
    state.rowErrorId = -1;
    const auto [view, blockRow] = rowOfRowset(state, rowsetRow);
    const SQLRETURN code = fetchOneRow(state, view, blockRow, rowsetRow);
    const SQLUSMALLINT status = code == SQL_SUCCESS             ? SQL_ROW_SUCCESS
                                : code == SQL_SUCCESS_WITH_INFO ? SQL_ROW_SUCCESS_WITH_INFO
                                                                : SQL_ROW_ERROR;
    ard_->setArrayStatus(static_cast<int32_t>(rowsetRow), static_cast<SQLSMALLINT>(status));
    return code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO ? code : SQLRETURN(SQL_ERROR);
}

}  // namespace quintrel
