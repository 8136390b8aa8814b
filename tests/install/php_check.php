<?php
// PHP's odbc extension through unixODBC, connected by data source name.
//   php php_check.php DSN basic        statements, every column type of the sample table, an error
//   php php_check.php DSN parameters   prepared statements executed with parameters
//   php php_check.php DSN binary       binary values as bytes
declare(strict_types=1);

function check(bool $condition, string $what): void {
    if (!$condition) {
        fwrite(STDERR, "FAILED: $what\n");
        exit(1);
    }
}

[, $dsn, $mode] = $argv;
$connection = odbc_connect($dsn, '', '');
check($connection !== false, 'connect: ' . odbc_errormsg());

if ($mode === 'parameters') {
    check(odbc_exec($connection, 'create table php_items (id int, name string, price double, added date)') !== false,
          'create: ' . odbc_errormsg($connection));
    $insert = odbc_prepare($connection, 'insert into php_items values (?, ?, ?, ?)');
    check($insert !== false, 'prepare insert: ' . odbc_errormsg($connection));
    $rows = [[1, "it's \\ here", 2.5, '2024-02-29'], [2, 'zwei ü', -0.25, '1999-12-31'], [3, '', 1e10, '2020-01-01']];
    foreach ($rows as $row) {
        check(odbc_execute($insert, $row), 'insert ' . $row[0] . ': ' . odbc_errormsg($connection));
    }
    $select = odbc_prepare($connection,
                           'select id, name, price, added from php_items where id >= ? and name <> ? order by id');
    check($select !== false, 'prepare select: ' . odbc_errormsg($connection));
    check(odbc_execute($select, [2, 'nobody']), 'select: ' . odbc_errormsg($connection));
    $got = [];
    while (($row = odbc_fetch_array($select)) !== false) $got[] = $row;
    check(count($got) === 2, 'two rows, got ' . var_export($got, true));
    check($got[0]['id'] === '2' && $got[0]['name'] === 'zwei ü' && (float)$got[0]['price'] === -0.25
          && $got[0]['added'] === '1999-12-31', 'row 2: ' . var_export($got[0], true));
    check($got[1]['name'] === '' && (float)$got[1]['price'] === 1e10, 'row 3: ' . var_export($got[1], true));
    // The same statement again with other values.
    check(odbc_execute($select, [1, "it's"]) && odbc_fetch_row($select) && odbc_result($select, 'name') === "it's \\ here",
          'executed again: ' . odbc_errormsg($connection));
    odbc_close($connection);
    echo "php parameters: all checks passed\n";
    exit(0);
}

if ($mode === 'binary') {
    $binary = odbc_exec($connection, 'select payload from sample.all_types order by id');
    check($binary !== false, 'select payload: ' . odbc_errormsg($connection));
    foreach (['000102', 'ff', null] as $expected) {
        check(odbc_fetch_row($binary), 'a row for ' . var_export($expected, true));
        $value = odbc_result($binary, 1);
        check(($value === null ? null : bin2hex($value)) === $expected,
              'payload ' . var_export($value === null ? null : bin2hex($value), true) . ' expected ' . var_export($expected, true));
    }
    odbc_close($connection);
    echo "php binary: all checks passed\n";
    exit(0);
}

check(odbc_exec($connection, 'create table php_plain (id int, name string)') !== false, 'create: ' . odbc_errormsg($connection));
check(odbc_exec($connection, "insert into php_plain values (1, 'eins'), (2, 'zwei ü')") !== false, 'insert');
$plain = odbc_exec($connection, 'select name from php_plain order by id');
check(odbc_fetch_row($plain) && odbc_result($plain, 1) === 'eins' && odbc_fetch_row($plain)
      && odbc_result($plain, 'name') === 'zwei ü' && !odbc_fetch_row($plain), 'the rows inserted');

// Every column type, as PHP reads them (text; binary values as bytes).
$all = odbc_exec($connection, 'select * from sample.all_types order by id');
check($all !== false, 'select all_types: ' . odbc_errormsg($connection));
check(odbc_num_fields($all) === 16, 'sixteen columns');
$expected = [
    'id' => '1', 'flag' => '1', 'tiny' => '1', 'small' => '100', 'big' => '10000000000', 'ratio' => '1.5',
    'amount' => '2.25', 'price' => '12.50', 'name' => 'first', 'code' => 'c-1', 'label' => 'v2-1',
    'initials' => 'ABC', 'birthday' => '2020-01-31', 'updated' => '2020-01-31 10:20:30', 'alarm' => '10:20:30',
];
$first = odbc_fetch_array($all);
foreach ($expected as $column => $value) {
    check($first[$column] === $value, "all_types.$column: " . var_export($first[$column], true) . " expected $value");
}
check($first['payload'] !== null, 'all_types.payload has a value');
$second = odbc_fetch_array($all);
check($second['name'] === "it's" && $second['big'] === '-10000000000' && $second['flag'] === '0'
      && $second['price'] === '-0.05' && $second['updated'] === '1999-12-31 23:59:59.123',
      'second row: ' . var_export($second, true));
$third = odbc_fetch_array($all);
foreach ($third as $column => $value) {
    if ($column !== 'id') check($value === null, "row 3: $column is NULL, got " . var_export($value, true));
}
check(odbc_fetch_array($all) === false, 'three rows');

// An error: the statement fails, and the state and message say why.
$bad = @odbc_exec($connection, 'select * from no_such_table');
check($bad === false, 'a missing table fails');
check(strlen(odbc_error($connection)) === 5, 'a SQLSTATE: ' . odbc_error($connection));
check(str_contains(odbc_errormsg($connection), 'no_such_table'), 'the message names the table: ' . odbc_errormsg($connection));

odbc_close($connection);
echo "php: all checks passed\n";
