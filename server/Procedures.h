// Stored procedures of the server's own: defined with CREATE PROCEDURE, kept in each database file, run
// statement by statement with their parameters bound as :name.
//
//   CREATE [OR REPLACE] PROCEDURE [db.]name ([IN|OUT|INOUT] param type, ...) [COMMENT 'text'] AS
//   BEGIN
//     SET out_param = <expression over :params>;
//     OPEN cursor_param FOR <query over :params>;
//     <any other statement over :params>;
//   END
//
// A type is any column type of the dialect, or REF CURSOR (an OUT parameter whose value is a result set).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ColumnTypes.h"
#include "SqlLexer.h"

namespace quintrel::devserver {

class DataDirectory;

enum class ParamMode { In, Out, InOut };

struct ProcedureParam {
    std::string name;
    ParamMode mode = ParamMode::In;
    bool cursor = false;
    ColumnType type;
    bool isInput() const { return mode != ParamMode::Out; }
    bool isOutput() const { return mode != ParamMode::In; }
};

struct ProcedureStep {
    enum class Kind { Assign, Open, Execute };
    Kind kind = Kind::Execute;
    size_t target = 0;          // parameter index (Assign, Open)
    std::vector<Token> tokens;  // expression (Assign), query (Open), statement (Execute)
};

struct Procedure {
    std::string database;
    std::string name;
    std::string comment;
    std::string definition;  // the CREATE PROCEDURE text
    std::vector<ProcedureParam> params;
    std::vector<ProcedureStep> steps;

    std::optional<size_t> paramIndex(const std::string& name) const;  // case-insensitive
};

// Parses a CREATE PROCEDURE statement; raises SqlError on a malformed one.
Procedure parseProcedure(const std::string& definition);

// Stored procedures of a database, by name (case-insensitive); a definition that no longer parses is skipped.
std::vector<Procedure> listProcedures(const DataDirectory& data, const std::string& database);
std::optional<Procedure> findProcedure(const DataDirectory& data, const std::string& database,
                                       const std::string& name);

}  // namespace quintrel::devserver
