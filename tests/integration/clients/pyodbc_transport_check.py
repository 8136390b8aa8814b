"""pyodbc over TLS or HTTP: every column type reads back as over the plain socket, and 100,000 rows arrive.
Arguments: the plain data source, the tested data source, the 100,000-row query."""
import sys

import pyodbc

plain = pyodbc.connect("DSN=" + sys.argv[1]).cursor()
tested_connection = pyodbc.connect("DSN=" + sys.argv[2])
tested = tested_connection.cursor()

query = "select * from sample.all_types order by id"
expected = [tuple(row) for row in plain.execute(query).fetchall()]
got = [tuple(row) for row in tested.execute(query).fetchall()]
assert len(expected) == 3, expected
assert got == expected, (got, expected)
assert [d[:2] for d in tested.description] == [d[:2] for d in plain.description]

tested.execute(sys.argv[3])
count = 0
total = 0
while True:
    rows = tested.fetchmany(5000)
    if not rows:
        break
    for x, text, half in rows:
        assert text == "row %d" % x, (x, text)
        assert float(half) == x * 0.5, (x, half)
        total += x
    count += len(rows)
assert count == 100000, count
assert total == 100000 * 100001 // 2, total
tested_connection.close()
print("pyodbc: all_types as over the plain socket; 100000 rows")
