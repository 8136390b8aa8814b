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

    await connection.close();
    console.log('node: all checks passed');
})().catch((error) => {
    console.error(error, error.odbcErrors);
    process.exit(1);
});
