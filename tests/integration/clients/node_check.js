// Node's odbc package against the driver: it describes every marker (SQLDescribeParam) after SQLPrepare,
// before it binds. Prepared statements, queries with parameters, an UPDATE's row count.
const odbc = require('odbc');

function check(condition, message) {
    if (!condition) throw new Error(message);
}

(async () => {
    const connection = await odbc.connect(`DSN=${process.argv[2]}`);
    await connection.query('create table nd_items (id int, name string)');

    const insert = await connection.createStatement();
    await insert.prepare('insert into nd_items values (?, ?)');
    for (const [id, name] of [[1, 'one'], [2, "it's"], [3, 'three']]) {
        await insert.bind([id, name]);
        await insert.execute();
    }
    await insert.close();

    const rows = await connection.query('select id, name from nd_items where id >= ? order by id', [2]);
    const seen = rows.map((row) => `${row.id}:${row.name}`).join(' ');
    check(seen === "2:it's 3:three", `query with a parameter gave ${seen}`);

    const updated = await connection.query('update nd_items set name = ? where id = ?', ['uno', 1]);
    check(updated.count === 1, `update count ${updated.count}`);
    const deleted = await connection.query('delete from nd_items where id = ?', [3]);
    check(deleted.count === 1, `delete count ${deleted.count}`);
    const left = await connection.query('select id, name from nd_items order by id');
    const after = left.map((row) => `${row.id}:${row.name}`).join(' ');
    check(after === "1:uno 2:it's", `table after the changes: ${after}`);

    // Catalog rows are objects keyed by ODBC's column names.
    const tables = await connection.tables(null, 'sample', 'all_types', null);
    check(tables.length === 1 && tables[0].TABLE_NAME === 'all_types' && tables[0].TABLE_SCHEM === 'sample' &&
              tables[0].TABLE_TYPE === 'TABLE',
          `tables() gave ${JSON.stringify(tables)}`);
    const columns = await connection.columns(null, 'sample', 'all_types', null);
    const name = columns.find((column) => column.COLUMN_NAME === 'name');
    check(columns.length === 16 && name && name.DATA_TYPE === 12 && name.COLUMN_SIZE === 4096,
          `columns() gave ${JSON.stringify(columns)}`);

    // A STRING longer than the default column size arrives whole with a StrColSize above it.
    const long = 'x'.repeat(100000);
    await connection.query('create table nd_long (t string)');
    await connection.query('insert into nd_long values (?)', [long]);
    const wide = await odbc.connect(`DSN=${process.argv[2]};StrColSize=200000`);
    const read = await wide.query('select t from nd_long');
    check(read[0].t.length === 100000, `a long value arrived with ${read[0].t.length} characters`);
    await wide.close();

    await connection.close();
    console.log('node: all checks passed');
})().catch((error) => {
    console.error(error, error.odbcErrors);
    process.exit(1);
});
