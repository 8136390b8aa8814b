// What the server's dialect of TCLIService decides: Quintrel's extended service (its own type numbering,
// pre-compiled statements, the table listing, statistics, procedures, cancel by session) or the standard
// service of other HiveServer2-protocol servers. Everything the library reads is in Quintrel's numbering;
// the dialect translates at the edge.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/gen-cpp/TCLIService_types.h"

class HiveDialect {
  public:
    enum Kind { QUINTREL = 0, HIVESERVER2 = 1 };

    HiveDialect() = default;
    explicit HiveDialect(Kind kind) : kind_(kind) {}
    // "Quintrel" (also empty) or "HiveServer2", any case; false for another name.
    static bool fromName(const std::string& name, HiveDialect& out);

    Kind kind() const { return kind_; }
    bool standard() const { return kind_ == HIVESERVER2; }
    const char* name() const { return standard() ? "HiveServer2" : "Quintrel"; }

    // Extensions of Quintrel's service this dialect has.
    bool hasPreCompile() const { return !standard(); }
    bool hasTableListing() const { return !standard(); }
    bool hasStatistics() const { return !standard(); }
    bool hasTypeFilter() const { return !standard(); }
    bool hasCancelBySession() const { return !standard(); }

    // A TTypeId of the wire in Quintrel's numbering.
    int32_t typeFromWire(int32_t id) const;
    void translateSchema(quintrel::cli::TTableSchema& schema) const;

    // The protocol version the library offers: the highest it speaks.
    static constexpr quintrel::cli::TProtocolVersion::type kOfferedProtocol =
        quintrel::cli::TProtocolVersion::HIVE_CLI_SERVICE_PROTOCOL_V7;

  private:
    Kind kind_ = QUINTREL;
};

// A row set that came row by row (protocol versions before V6) in the column form the decoder reads: each
// column's values in the member its type is read from, nulls in the bitmap (no rows: empty columns). A row
// set that has columns is left as it is. Throws std::runtime_error when a row does not fit the schema.
void columnsFromRows(const std::vector<quintrel::cli::TColumnDesc>& schema, quintrel::cli::TRowSet& rowSet);

// One column of an ODBC catalog layout built from a standard listing: the listing's column `source`, or
// (source -1) a column of NULLs of the given type. With `cast` (SMALLINT or INT only) the listing's integers
// are converted to the given type, whatever integer type or text the listing has.
struct HiveLayoutColumn {
    const char* name;
    int source;
    quintrel::cli::TTypeId::type type;
    bool cast = false;
};
using HiveLayout = std::vector<HiveLayoutColumn>;

// The ODBC layouts of the standard listings: catalogs, schemas and table types as SQLTables rows, tables,
// and the type list (whose standard form lacks INTERVAL_PRECISION).
const HiveLayout& hiveCatalogsLayout();
const HiveLayout& hiveSchemasLayout();
const HiveLayout& hiveTableTypesLayout();
const HiveLayout& hiveTablesLayout();
const HiveLayout& hiveTypeInfoLayout();

// The schema and the column-based rows of a listing in a layout.
quintrel::cli::TTableSchema layoutSchema(const quintrel::cli::TTableSchema& source, const HiveLayout& layout);
void layoutRows(quintrel::cli::TRowSet& rowSet, const HiveLayout& layout);

// Keeps the rows whose integer in `column` is `value` (ODBC 2 and 3 codes of a date or time type are one
// type); a column-based row set.
void keepRowsOfType(quintrel::cli::TRowSet& rowSet, size_t column, int value);
