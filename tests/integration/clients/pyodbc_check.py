"""pyodbc against the driver: execution with and without parameters, the fetch calls, executemany and
cursor.description; what it reads back must be what it wrote."""
import datetime
import os
import sys

import pyodbc

# A server of the standard service only (ServerDialect=HiveServer2 in the data source).
standard = os.environ.get("QUINTREL_DIALECT") == "hiveserver2"
connection = pyodbc.connect("DSN=" + sys.argv[1])
cursor = connection.cursor()
# Every column type, VARCHAR and CHAR included.
cursor.execute("select * from sample.all_types order by id")
assert [tuple(r)[9:12] for r in cursor.fetchall()] == [("c-1", "v2-1", "ABC"), ("c-2", "v2-2", "XYZ"),
                                                        (None, None, None)]
cursor.execute("create table py_items (id int, name string, price double, added date, seen timestamp, note string)")
cursor.execute("insert into py_items values (?, ?, ?, ?, ?, ?)", 1, "it's \\ here", 2.5,
               datetime.date(2024, 2, 29), datetime.datetime(2024, 3, 1, 12, 30, 45), None)
rows = [(2, "wildcard(0)", -1.25, datetime.date(1999, 12, 31), datetime.datetime(2000, 1, 1, 0, 0, 1), "n2"),
        (3, "dritte \u00e9", 0.0, datetime.date(2020, 1, 1), datetime.datetime(2020, 1, 1, 23, 59, 59), None),
        (4, "", 1e10, datetime.date(2021, 6, 15), datetime.datetime(2021, 6, 15, 6, 0, 0), "n4")]
cursor.executemany("insert into py_items values (?, ?, ?, ?, ?, ?)", rows)
connection.commit()

cursor.execute("select id, name, price, added, seen, note from py_items order by id")
names = [column[0] for column in cursor.description]
assert names == ["id", "name", "price", "added", "seen", "note"], names
first = cursor.fetchone()
assert tuple(first) == (1, "it's \\ here", 2.5, datetime.date(2024, 2, 29),
                        datetime.datetime(2024, 3, 1, 12, 30, 45), None), first
second = cursor.fetchmany(1)
assert [tuple(r) for r in second] == rows[:1], second
rest = cursor.fetchall()
assert [tuple(r) for r in rest] == rows[1:], rest
assert cursor.fetchone() is None

cursor.execute("select count(*) from py_items where note is null")
assert cursor.fetchone()[0] == 2
cursor.execute("select name from py_items where id = ? and price > ?", 2, -2.0)
assert cursor.fetchall()[0][0] == "wildcard(0)"
# Fractions of a second arrive whole (pyodbc itself sends parameters at the precision SQLGetTypeInfo gives).
cursor.execute("insert into py_items values (9, 'f', 0, '2024-01-01', '2024-01-01 00:00:00.123456', null)")
cursor.execute("select seen from py_items where id = 9")
assert cursor.fetchone()[0] == datetime.datetime(2024, 1, 1, 0, 0, 0, 123456)
cursor.execute("delete from py_items where id = ?", 9)
assert cursor.rowcount == 1, cursor.rowcount
cursor.execute("delete from py_items where id = ?", 4)
assert cursor.rowcount == 1, cursor.rowcount
cursor.execute("select count(*) from py_items")
assert cursor.fetchone()[0] == 3

# Parameter arrays: with fast_executemany every row is bound at once and executed in one call.
cursor.execute("create table py_fast (id int, name string, amount double)")
cursor.fast_executemany = True
fast_rows = [(i, None if i % 7 == 3 else "n'%d\\ wildcard(0) ?" % i, i / 4) for i in range(1000)]
cursor.executemany("insert into py_fast values (?, ?, ?)", fast_rows)
cursor.execute("select id, name, amount from py_fast order by id")
assert [tuple(r) for r in cursor.fetchall()] == fast_rows
cursor.executemany("delete from py_fast where id = ?", [(i,) for i in range(0, 1000, 2)])
cursor.execute("select count(*), min(id) from py_fast")
assert tuple(cursor.fetchone()) == (500, 1)
cursor.fast_executemany = False

# Catalog functions: rows by position and, for the server's listings, by name.
listed = sorted((row[1], row[2], row[3]) for row in cursor.tables(schema="sample").fetchall())
assert listed == [("sample", "all_types", "TABLE"), ("sample", "customers", "TABLE"),
                  ("sample", "order_totals", "VIEW"), ("sample", "orders", "TABLE")], listed
listed = [(row[1], row[2], row[3]) for row in cursor.tables(table="py_items", tableType="TABLE").fetchall()]
assert listed == [("default", "py_items", "TABLE")], listed
assert cursor.tables(table="py_items", tableType="VIEW").fetchall() == []
columns = cursor.columns(table="py_items").fetchall()
assert [(c.column_name, c.type_name, c.ordinal_position) for c in columns] == [
    ("id", "INT", 1), ("name", "STRING", 2), ("price", "DOUBLE", 3), ("added", "DATE", 4),
    ("seen", "TIMESTAMP", 5), ("note", "STRING", 6)], columns
columns = cursor.columns(table="orders", schema="sample", column="%i%").fetchall()
assert [c.column_name for c in columns] == ["order_id", "customer_id", "item", "quantity", "price"], columns
# A standard server lists functions: no parameter counts, the procedure type unknown (0) for a procedure.
procedures = cursor.procedures(schema="sample").fetchall()
assert [(p.procedure_name, p.num_input_params, p.num_result_sets, p.procedure_type) for p in procedures] == (
    [("order_summary", None, None, 0)] if standard else [("order_summary", 1, 1, 1)]), procedures
assert [c.data_type for c in cursor.columns(table="py_items").fetchall()] == [
    pyodbc.SQL_INTEGER, pyodbc.SQL_VARCHAR, pyodbc.SQL_DOUBLE, pyodbc.SQL_TYPE_DATE, pyodbc.SQL_TYPE_TIMESTAMP,
    pyodbc.SQL_VARCHAR]
# Keys: the server's under the standard dialect; Quintrel's service lists none.
cursor.execute("create table py_parent (id int primary key, name string)")
cursor.execute("create table py_child (cid int, parent_id int references py_parent(id))")
keys = [(k.table_name, k.column_name, k.key_seq) for k in cursor.primaryKeys("py_parent").fetchall()]
assert keys == ([("py_parent", "id", 1)] if standard else []), keys
references = [(f.pktable_name, f.pkcolumn_name, f.fktable_name, f.fkcolumn_name, f.key_seq)
              for f in cursor.foreignKeys(foreignTable="py_child").fetchall()]
assert references == ([("py_parent", "id", "py_child", "parent_id", 1)] if standard else []), references
types = cursor.getTypeInfo().fetchall()
assert len(types) == 16 and "TIMESTAMP" in [t.type_name for t in types], types
stamp = cursor.getTypeInfo(pyodbc.SQL_TYPE_TIMESTAMP).fetchall()
assert [(t.type_name, t.column_size) for t in stamp] == [("TIMESTAMP", 29)], stamp
assert cursor.primaryKeys("py_items").fetchall() == []
assert [column[0] for column in cursor.description] == [
    "table_cat", "table_schem", "table_name", "column_name", "key_seq", "pk_name"], cursor.description
connection.close()

# The connection reads the timestamp precision from SQLGetTypeInfo: a parameter keeps its fraction.
connection = pyodbc.connect("DSN=" + sys.argv[1])
cursor = connection.cursor()
cursor.execute("insert into py_items values (10, 'g', 0, ?, ?, null)", datetime.date(2024, 5, 6),
               datetime.datetime(2024, 5, 6, 7, 8, 9, 654321))
cursor.execute("select seen from py_items where id = 10")
assert cursor.fetchone()[0] == datetime.datetime(2024, 5, 6, 7, 8, 9, 654321)
connection.close()
# Errors are classified by the server's SQLSTATE.
connection = pyodbc.connect("DSN=" + sys.argv[1])
cursor = connection.cursor()
try:
    cursor.execute("select * from no_such_table")
except pyodbc.ProgrammingError as error:
    assert error.args[0] == "42S02", error.args
else:
    raise AssertionError("an unknown table raised no ProgrammingError")
# A long alias reaches cursor.description whole.
alias = "c" + "x" * 248 + "z"
cursor.execute("select 1 as " + alias)
assert cursor.description[0][0] == alias, cursor.description[0][0]

# Parameters in every statement kind: UPDATE and DELETE, one set and many, with and without arrays.
connection = pyodbc.connect("DSN=" + sys.argv[1], autocommit=True)
cursor = connection.cursor()
cursor.execute("create table py_kinds (a int, b string)")
cursor.executemany("insert into py_kinds values (?, ?)", [(i, "old") for i in range(1, 7)])
cursor.execute("update py_kinds set b = ? where a = ?", "new", 1)
assert cursor.rowcount == 1, cursor.rowcount
# A data change has no result set: DB-API requires an error from fetchone.
assert cursor.description is None, cursor.description
try:
    cursor.fetchone()
    raise AssertionError("fetchone after an UPDATE returned a row")
except pyodbc.ProgrammingError:
    pass
cursor.execute("/* note ? */ update py_kinds set b = ? where a = ?", "c", 2)
assert cursor.rowcount == 1, cursor.rowcount
for fast in (False, True):
    cursor.fast_executemany = fast
    cursor.executemany("update py_kinds set b = ? where a = ?", [("m%d" % fast, 3), ("m%d" % fast, 4)])
    changed = [tuple(r) for r in cursor.execute("select b from py_kinds where a in (3, 4)").fetchall()]
    assert changed == [("m%d" % fast,), ("m%d" % fast,)], changed
cursor.fast_executemany = True
cursor.executemany("delete from py_kinds where a = ? and b = ?", [(5, "old"), (6, "nope")])
cursor.fast_executemany = False
cursor.executemany("delete from py_kinds where a = ?", [(1,), (2,)])
rows = cursor.execute("select a, b from py_kinds order by a").fetchall()
assert [tuple(r) for r in rows] == [(3, "m1"), (4, "m1"), (6, "old")], rows
# A marker inside a comment is text: the value cannot reach the statement's structure.
cursor.execute("select b from py_kinds where a = ? -- and b = ?", 6)
assert [tuple(r) for r in cursor.fetchall()] == [("old",)]
# Catalog rows read by their ODBC column names; the table-type list has one row per type.
listed = cursor.tables(schema="sample").fetchall()
assert any(t.table_schem == "sample" and t.table_name == "all_types" and t.table_type == "TABLE"
           for t in listed), listed
types = sorted(t.table_type for t in cursor.tables(catalog="", schema="", table="", tableType="%").fetchall())
assert types == ["TABLE", "VIEW"], types
schemas = [s.table_schem for s in cursor.tables(catalog="", schema="%", table="").fetchall()]
assert "sample" in schemas, schemas
stamp = [c for c in cursor.columns(table="all_types", schema="sample").fetchall() if c.column_name == "updated"]
assert [(c.data_type, c.column_size, c.decimal_digits, c.sql_data_type, c.sql_datetime_sub)
        for c in stamp] == [(93, 29, 9, 9, 3)], stamp
connection.close()
print("pyodbc: all checks passed")
