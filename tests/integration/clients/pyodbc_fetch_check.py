"""pyodbc fetching values whose conversion once went wrong: TIME columns, every byte value of a BINARY column,
and text beyond the Basic Multilingual Plane across the parts pyodbc reads."""
import datetime
import sys

import pyodbc

connection = pyodbc.connect("DSN=" + sys.argv[1])
cursor = connection.cursor()

# TIME columns arrive as times of day, not as midnight.
cursor.execute("select alarm from sample.all_types where id = 1")
assert cursor.fetchone()[0] == datetime.time(10, 20, 30)
cursor.execute("create table py_times (id int, t time)")
cursor.execute("insert into py_times values (1, '00:00:01'), (2, '12:34:56'), (3, '23:59:59')")
cursor.execute("select t from py_times order by id")
times = [row[0] for row in cursor.fetchall()]
assert times == [datetime.time(0, 0, 1), datetime.time(12, 34, 56), datetime.time(23, 59, 59)], times

# All 256 byte values, exactly.
every = bytes(range(256))
cursor.execute("create table py_bytes (b binary)")
cursor.execute("insert into py_bytes values (X'%s')" % every.hex())
cursor.execute("select b from py_bytes")
value = cursor.fetchone()[0]
assert bytes(value) == every, value

# Characters outside the BMP where pyodbc's 4096-byte parts end, and at the start of a value.
for prefix in (0, 1, 2045, 2046, 2047, 4093):
    text = "x" * prefix + "\U0001F600" + "y\u00e9\U0001F601"
    cursor.execute("select '%s'" % text)
    got = cursor.fetchone()[0]
    assert got == text, (prefix, len(got))
connection.close()
print("pyodbc fetch: all checks passed")
