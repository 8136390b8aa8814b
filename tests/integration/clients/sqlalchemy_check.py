"""SQLAlchemy Core and pandas over pyodbc with their default settings (pyodbc switches autocommit off; the
pool rolls back every connection it takes back): executemany inserts of every type read back equal, the row
counts of UPDATE and DELETE, read_sql with parameters and in chunks."""
import datetime
import decimal
import sys

import pandas
import pyodbc
import sqlalchemy
import sqlalchemy.dialects
from sqlalchemy import (BigInteger, Boolean, Column, Date, DateTime, Float, Integer, LargeBinary, MetaData,
                        Numeric, SmallInteger, String, Table, bindparam, select)
from sqlalchemy.connectors.pyodbc import PyODBCConnector
from sqlalchemy.engine import default
from sqlalchemy.sql import compiler


class QuintrelIdentifiers(compiler.IdentifierPreparer):
    def __init__(self, dialect):
        super().__init__(dialect, initial_quote="`")


class QuintrelTypes(compiler.GenericTypeCompiler):
    def visit_string(self, type_, **kw):
        return "STRING"

    def visit_VARCHAR(self, type_, **kw):
        return "STRING"

    def visit_large_binary(self, type_, **kw):
        return "BINARY"

    def visit_DATETIME(self, type_, **kw):
        return "TIMESTAMP"


class QuintrelDialect(PyODBCConnector, default.DefaultDialect):
    """The smallest dialect that lets SQLAlchemy Core talk to the driver through pyodbc."""
    name = "quintrel"
    supports_statement_cache = True
    supports_native_boolean = True
    supports_native_decimal = True
    preparer = QuintrelIdentifiers
    type_compiler = QuintrelTypes
    default_paramstyle = "qmark"

    def _get_default_schema_name(self, connection):
        return "default"

    def _get_server_version_info(self, connection):
        return ()

    def has_table(self, connection, table_name, schema=None, **kw):
        cursor = connection.connection.cursor()
        return bool(cursor.tables(table=table_name, tableType="TABLE").fetchall())


dsn = "DSN=" + sys.argv[1]
sqlalchemy.dialects.registry.register("quintrel.pyodbc", "__main__", "QuintrelDialect")
engine = sqlalchemy.create_engine("quintrel+pyodbc://", creator=lambda: pyodbc.connect(dsn))

metadata = MetaData()
items = Table("sa_items", metadata,
              Column("id", Integer), Column("small", SmallInteger), Column("big", BigInteger),
              Column("flag", Boolean), Column("ratio", Float), Column("price", Numeric(10, 2)),
              Column("name", String(100)), Column("born", Date), Column("seen", DateTime),
              Column("payload", LargeBinary))
rows = [
    dict(id=1, small=-7, big=9_000_000_000, flag=True, ratio=0.25, price=decimal.Decimal("12.50"),
         name="caf\u00e9 \U0001F600", born=datetime.date(2024, 2, 29),
         seen=datetime.datetime(2024, 3, 1, 12, 30, 45), payload=b"\x00\x01\xff"),
    dict(id=2, small=0, big=-1, flag=False, ratio=-1e10, price=decimal.Decimal("-0.05"), name="it's \\ ?",
         born=datetime.date(1999, 12, 31), seen=datetime.datetime(2000, 1, 1, 0, 0, 1), payload=b""),
    dict(id=3, small=None, big=None, flag=None, ratio=None, price=None, name=None, born=None, seen=None,
         payload=None),
]
with engine.begin() as connection:
    connection.exec_driver_sql("create table sa_items (id int, small smallint, big bigint, flag boolean, "
                               "ratio double, price decimal(10,2), name string, born date, seen timestamp, "
                               "payload binary)")
    connection.execute(items.insert(), rows)
with engine.connect() as connection:
    read = [dict(row._mapping) for row in connection.execute(select(items).order_by(items.c.id))]
assert read == rows, read

# Row counts of UPDATE and DELETE, through executemany too.
with engine.begin() as connection:
    result = connection.execute(items.update().where(items.c.id == bindparam("key")).values(name=bindparam("new")),
                                [{"key": 1, "new": "one"}])
    assert result.rowcount == 1, result.rowcount
    result = connection.execute(items.update().where(items.c.id >= 2).values(small=5))
    assert result.rowcount == 2, result.rowcount
    result = connection.execute(items.delete().where(items.c.id == 3))
    assert result.rowcount == 1, result.rowcount

# No transactions: a rollback cannot take back what a statement did, and nothing claims it can.
raw = pyodbc.connect(dsn)
cursor = raw.cursor()
cursor.execute("insert into sa_items (id, name) values (?, ?)", 4, "kept")
raw.rollback()
assert cursor.execute("select count(*) from sa_items where id = 4").fetchone()[0] == 1
raw.close()

# pandas: read_sql with parameters, and in chunks, on a plain pyodbc connection and on the engine.
raw = pyodbc.connect(dsn)
frame = pandas.read_sql("select id, name, price from sa_items where id >= ? order by id", raw, params=[2])
assert list(frame["id"]) == [2, 4] and list(frame["name"]) == ["it's \\ ?", "kept"], frame
chunks = list(pandas.read_sql("select order_id from sample.orders order by order_id", raw, chunksize=2))
assert [len(c) for c in chunks[:-1]] == [2] * (len(chunks) - 1) and sum(len(c) for c in chunks) >= 3, chunks
with engine.connect() as connection:
    frame = pandas.read_sql(sqlalchemy.text("select name from sa_items where id = :id"), connection,
                            params={"id": 1})
    assert list(frame["name"]) == ["one"], frame
raw.close()

with engine.begin() as connection:
    connection.exec_driver_sql("drop table sa_items")
print("sqlalchemy: all checks passed")
