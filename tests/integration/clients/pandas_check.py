"""pandas' read_sql over pyodbc: every column type of sample.all_types arrives with the dtype its ODBC
description calls for."""
import datetime
import sys

import pandas
import pyodbc

connection = pyodbc.connect("DSN=" + sys.argv[1])
frame = pandas.read_sql("select * from sample.all_types order by id", connection)
dtypes = {name: str(dtype) for name, dtype in frame.dtypes.items()}
# Whole numbers without NULLs are int64; with a NULL (row 3) pandas makes them float64, as it does with decimals
# (coerce_float). Text, dates, times and bytes stay objects; timestamps become datetime64.
expected = {
    "id": "int64", "flag": "object", "tiny": "float64", "small": "float64", "big": "float64",
    "ratio": "float64", "amount": "float64", "price": "float64", "name": "object", "code": "object",
    "label": "object", "initials": "object", "birthday": "object", "updated": "datetime64[ns]",
    "alarm": "object", "payload": "object",
}
assert dtypes == expected, dtypes
first = frame.iloc[0]
assert first["flag"] is True or first["flag"] == True, first["flag"]  # noqa: E712
assert first["big"] == 10000000000 and first["ratio"] == 1.5 and first["amount"] == 2.25
assert first["price"] == 12.5, first["price"]
assert first["birthday"] == datetime.date(2020, 1, 31)
assert first["updated"] == pandas.Timestamp("2020-01-31 10:20:30")
assert first["alarm"] == datetime.time(10, 20, 30)
assert bytes(first["payload"]) == b"\x00\x01\x02"
assert frame.iloc[1]["updated"] == pandas.Timestamp("1999-12-31 23:59:59.123")
assert pandas.isna(frame.iloc[2]["updated"]) and frame.iloc[2]["name"] is None
connection.close()
print("pandas: all checks passed")
