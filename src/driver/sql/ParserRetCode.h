// Result codes of the SQL processor and of the type translator (one enumeration for both).
#pragma once

namespace quintrel {

enum tParserRetCode {
    PARSER_SUCCESS = 3,              // done (converted, for the translator)
    PARSER_EMPTY_SQL = 4,            // no SQL text to work on
    PARSER_TYPE_SUPPORTED = 7,       // translator: the type pair is supported
    PARSER_LOCAL_BUFFER_READY = 10,  // translator: the local copy of the source is ready
    PARSER_NEED_DATA = 11,           // a parameter still waits for its data
    PARSER_EMPTY_SOURCE = 12,        // translator: nothing to convert, produced length 0
    PARSER_NO_MORE_DATA = 13,        // translator: nothing left to read
};

}  // namespace quintrel
