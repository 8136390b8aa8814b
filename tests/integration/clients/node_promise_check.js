// Node's odbc package, promise API, default settings: a cursor read in blocks of fetchSize, tables() and
// columns() rows read by their column names, a prepared statement, and a 100,000-character value read whole.
const odbc = require('odbc');

function check(condition, message) {
    if (!condition) throw new Error(message);
}

(async () => {
    const connection = await odbc.connect(`DSN=${process.argv[2]}`);
    await connection.query('create table np_items (id int, note string)');

    // A prepared statement, executed once per row.
    const insert = await connection.createStatement();
    await insert.prepare('insert into np_items values (?, ?)');
    for (let id = 1; id <= 7; ++id) {
        await insert.bind([id, `note ${id} \u00e9`]);
        await insert.execute();
    }
    await insert.close();

    // A cursor read in blocks of three rows.
    const cursor = await connection.query('select id, note from np_items order by id', { cursor: true, fetchSize: 3 });
    const blocks = [];
    while (!cursor.noData) {
        const rows = await cursor.fetch();
        if (rows.length) blocks.push(rows.map((row) => row.id));
    }
    await cursor.close();
    check(JSON.stringify(blocks) === '[[1,2,3],[4,5,6],[7]]', `cursor blocks ${JSON.stringify(blocks)}`);

    // Catalog rows keyed by the ODBC column names.
    const tables = await connection.tables(null, 'sample', null, 'TABLE');
    const names = tables.map((row) => row.TABLE_NAME).sort();
    check(JSON.stringify(names) === '["all_types","customers","orders"]', `tables ${JSON.stringify(tables)}`);
    const columns = await connection.columns(null, 'sample', 'orders', null);
    const columnNames = columns.map((row) => `${row.COLUMN_NAME}:${row.TYPE_NAME}`).join(' ');
    check(columnNames === 'order_id:BIGINT customer_id:INT item:STRING quantity:SMALLINT price:DECIMAL ordered:DATE',
          `columns ${JSON.stringify(columns)}`);

    // A long value read whole: the package sizes its buffer from the described column size.
    const long = 'abcdefghij'.repeat(10000);
    await connection.query('insert into np_items values (?, ?)', [100, long]);
    const read = await connection.query('select note from np_items where id = 100');
    check(read[0].note.length === long.length && read[0].note === long,
          `a 100,000-character value came back with ${read[0].note.length} characters`);

    await connection.query('drop table np_items');
    await connection.close();
    console.log('node promise: all checks passed');
})().catch((error) => {
    console.error(error, error.odbcErrors);
    process.exit(1);
});
