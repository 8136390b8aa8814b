// Result codes shared by the SQL processor and the type translator.
#pragma once

enum tParserRetCode {
    PARSER_SUCCESS = 3,
    PARSER_EMPTY_SQL = 4,
    PARSER_TYPE_SUPPORTED = 7,
    PARSER_BUFFER_READY = 10,
    PARSER_NEED_DATA = 11,
    PARSER_EMPTY_SOURCE = 12,
    PARSER_NOTHING_LEFT = 13,
};
