#!/usr/bin/python3
"""Adds the tables of the small-query and large-value cases to the development server's SQLite file and
prints the SQL that makes the same tables in PostgreSQL.

    make_small.py SQLITE_PATH > postgres.sql

kv (k int, v varchar(20)): 100 rows k = 1..100, v = 'value' || k; ins (k int, v varchar(20)): empty, for the
one-row inserts; big40 (k int, v text): one 40,000,000-byte value; big1000 (k int, v text): 1,000 rows of
1,000,000 bytes each.
"""
import sqlite3
import sys

BIG40 = "abcdefghij" * 4_000_000


def main():
    db = sqlite3.connect(sys.argv[1])
    db.execute("CREATE TABLE kv (k INT, v VARCHAR(20))")
    db.executemany("INSERT INTO kv VALUES (?, ?)", [(k, f"value{k}") for k in range(1, 101)])
    db.execute("CREATE TABLE ins (k INT, v VARCHAR(20))")
    db.execute("CREATE TABLE big40 (k INT, v STRING)")
    db.execute("INSERT INTO big40 VALUES (1, ?)", (BIG40,))
    db.execute("CREATE TABLE big1000 (k INT, v STRING)")
    db.executemany("INSERT INTO big1000 VALUES (?, ?)",
                   ((g, chr(65 + g % 26) * 1_000_000) for g in range(1, 1001)))
    db.commit()
    db.close()
    print("create table kv (k int primary key, v varchar(20));")
    print("insert into kv select k, 'value' || k from generate_series(1, 100) k;")
    print("create table ins (k int, v varchar(20));")
    print("create table big40 (k int, v text);")
    print("insert into big40 values (1, repeat('abcdefghij', 4000000));")
    print("create table big1000 (k int, v text);")
    print("insert into big1000 select g, repeat(chr(65 + g % 26), 1000000) from generate_series(1, 1000) g;")
    print("vacuum analyze;")


if __name__ == "__main__":
    main()
