<?php
// PHP's PDO_ODBC with its default options (the cursor library "if needed", every value bound as data at
// execution, every column read as text): every column type, prepared statements with each PDO parameter
// type, and errorInfo on an unknown table.
function check($condition, $message) {
    if (!$condition) {
        fwrite(STDERR, "FAILED: $message\n");
        exit(1);
    }
}

$pdo = new PDO("odbc:DSN=" . $argv[1], "", "");
$pdo->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_EXCEPTION);

// Every column type of the sample table, as PDO reads it (text).
$rows = $pdo->query("select * from sample.all_types order by id")->fetchAll(PDO::FETCH_ASSOC);
check(count($rows) == 3, "three rows, got " . count($rows));
$expected = ["id" => "1", "flag" => "1", "tiny" => "1", "small" => "100", "big" => "10000000000",
    "ratio" => "1.5", "amount" => "2.25", "price" => "12.50", "name" => "first", "code" => "c-1",
    "label" => "v2-1", "initials" => "ABC", "birthday" => "2020-01-31", "updated" => "2020-01-31 10:20:30",
    "alarm" => "10:20:30", "payload" => "000102"];  // binary read as text is hexadecimal
foreach ($expected as $column => $value) {
    check($rows[0][$column] === $value, "$column: " . var_export($rows[0][$column], true));
}
check($rows[1]["name"] === "it's" && $rows[1]["price"] === "-0.05", "second row " . json_encode($rows[1]));
foreach ($rows[2] as $column => $value) {
    if ($column !== "id") check($value === null, "$column of the NULL row: " . var_export($value, true));
}

// Prepared statements with bound values of each PDO type.
$pdo->exec("create table pdo_items (id int, name string, big bigint, flag boolean, amount double, note string)");
$insert = $pdo->prepare("insert into pdo_items values (?, ?, ?, ?, ?, ?)");
$long = str_repeat("0123456789", 500);
$sets = [
    [1, "caf\u{e9} \u{1F600}", "9000000000", true, "2.5", null],
    [2, "it's \\ ?", "-1", false, "-0.125", $long],
];
foreach ($sets as [$id, $name, $big, $flag, $amount, $note]) {
    $insert->bindValue(1, $id, PDO::PARAM_INT);
    $insert->bindValue(2, $name, PDO::PARAM_STR);
    $insert->bindValue(3, $big, PDO::PARAM_STR);
    $insert->bindValue(4, $flag, PDO::PARAM_BOOL);
    $insert->bindValue(5, $amount, PDO::PARAM_STR);
    $insert->bindValue(6, $note, PDO::PARAM_NULL);
    if ($note !== null) $insert->bindValue(6, $note, PDO::PARAM_STR);
    $insert->execute();
    check($insert->rowCount() == 1, "insert row count " . $insert->rowCount());
}
$select = $pdo->prepare("select id, name, big, flag, amount, note from pdo_items where id >= :low order by id");
$select->bindValue(":low", 1, PDO::PARAM_INT);
$select->execute();
$read = $select->fetchAll(PDO::FETCH_NUM);
check(count($read) == 2, "two rows read back");
check($read[0] === ["1", "caf\u{e9} \u{1F600}", "9000000000", "1", "2.5", null],
    "first row " . json_encode($read[0]));
check($read[1][1] === "it's \\ ?" && $read[1][2] === "-1" && $read[1][3] === "0" && $read[1][4] === "-0.125",
    "second row " . json_encode($read[1]));
check($read[1][5] === $long, "a 5,000-character value read whole: " . strlen($read[1][5]) . " bytes");

$update = $pdo->prepare("update pdo_items set name = ? where id = ?");
$update->execute(["renamed", 2]);
check($update->rowCount() == 1, "update row count " . $update->rowCount());
check($pdo->exec("delete from pdo_items where id = 1") == 1, "delete row count");

// Bytes bound as a LOB (sent at execution with SQLPutData) arrive whole: every byte value, zeros included.
$pdo->exec("create table pdo_blobs (id int, payload binary)");
$bytes = "\x00\xff" . implode("", array_map("chr", range(0, 255))) . "\x00";
$blob = $pdo->prepare("insert into pdo_blobs values (?, ?)");
foreach ([1 => "\x00\xff", 2 => $bytes, 3 => str_repeat($bytes, 4096)] as $id => $value) {
    $blob->bindValue(1, $id, PDO::PARAM_INT);
    $blob->bindValue(2, $value, PDO::PARAM_LOB);
    $blob->execute();
    $back = $pdo->query("select length(payload), hex(payload) from pdo_blobs where id = $id")->fetch(PDO::FETCH_NUM);
    check($back[0] === (string)strlen($value), "LOB $id: length " . var_export($back[0], true));
    check($back[1] === strtoupper(bin2hex($value)), "LOB $id: bytes " . substr($back[1], 0, 40));
}
$pdo->exec("drop table pdo_blobs");

// No transactions: a transaction cannot begin (autocommit stays on, 01S02), so nothing pretends to roll back.
try {
    $pdo->beginTransaction();
    check(false, "a transaction began");
} catch (PDOException $e) {
    check(strpos($e->getMessage(), "01S02") !== false, "beginTransaction: " . $e->getMessage());
}
check(!$pdo->inTransaction(), "in a transaction");

// errorInfo on an unknown table.
$pdo->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_SILENT);
check($pdo->query("select * from no_such_table") === false, "an unknown table gave a result");
$info = $pdo->errorInfo();
check($info[0] === "42S02", "SQLSTATE " . json_encode($info));
check(strpos($info[2], "no_such_table") !== false, "message " . $info[2]);

$pdo->exec("drop table pdo_items");
echo "pdo: all checks passed\n";
