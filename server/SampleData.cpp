/*
 * Creates a database named "sample" by running one SQL script the first time a data directory
 * lacks it. The script builds a table with one column of each type plus a row that is null
 * everywhere but id, a customers table keyed by a struct, an orders table, a view that sums orders
 * per customer, and a procedure that returns a count, a total and a cursor over one customer's
 * orders.
 */
#include "SampleData.h"

#include "Executor.h"

namespace quintrel::devserver {
namespace {

// Statements run in order, and the view and the procedure read orders, so that table and its rows
// must come before them. Row 2 escapes its quote with a backslash and has a fractional-second
// timestamp. Row 3 tests null handling in every typed column.
const char* const kSampleScript = R"sql(
create table all_types (
    id INT COMMENT 'row number',
    flag BOOLEAN,
    tiny TINYINT,
    small SMALLINT,
    big BIGINT,
    ratio FLOAT,
    amount DOUBLE,
    price DECIMAL(10,2),
    name STRING,
    code VARCHAR(20),
    label VARCHAR2(30),
    initials CHAR(3),
    birthday DATE,
    updated TIMESTAMP,
    alarm TIME,
    payload BINARY
) COMMENT 'one column of every type';

insert into all_types values
    (1, true, 1, 100, 10000000000, 1.5, 2.25, 12.50, 'first', 'c-1', 'v2-1', 'ABC',
     '2020-01-31', '2020-01-31 10:20:30', '10:20:30', X'000102'),
    (2, false, -1, -100, -10000000000, -1.5, -2.25, -0.05, 'it\'s', 'c-2', 'v2-2', 'XYZ',
     '1999-12-31', '1999-12-31 23:59:59.123', '23:59:59', X'FF'),
    (3, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null);

create table customers (
    ckey struct<region:string,id:int> COMMENT 'row key',
    region STRING,
    id INT,
    name STRING,
    city STRING
) COMMENT 'customers, keyed by region and id';

insert into customers values
    (named_struct('region', 'north', 'id', 1), 'north', 1, 'Anna', 'Oslo'),
    (named_struct('region', 'south', 'id', 2), 'south', 2, 'Bruno', 'Lisbon'),
    (named_struct('region', 'north', 'id', 3), 'north', 3, 'Chen', 'Helsinki');

create table orders (
    order_id BIGINT,
    customer_id INT,
    item STRING,
    quantity SMALLINT,
    price DECIMAL(8,2),
    ordered DATE
) COMMENT 'orders of the customers';

insert into orders values
    (1001, 1, 'pen', 10, 1.20, '2024-01-05'),
    (1002, 1, 'notebook', 2, 3.50, '2024-01-06'),
    (1003, 2, 'stapler', 1, 12.00, '2024-02-01'),
    (1004, 3, 'ink', 5, 4.75, '2024-02-03'),
    (1005, 1, 'folder', 3, 0.80, '2024-03-12');

create view order_totals as
    select customer_id, count(*) as order_count, sum(quantity * price) as total
    from orders group by customer_id;

create procedure order_summary(IN p_customer INT, OUT p_count BIGINT, OUT p_total DOUBLE,
                               OUT p_orders REF CURSOR)
COMMENT 'order count, total and orders of one customer' AS
BEGIN
    SET p_count = (select count(*) from sample.orders where customer_id = :p_customer);
    SET p_total = (select coalesce(sum(quantity * price), 0) from sample.orders where customer_id = :p_customer);
    OPEN p_orders FOR
        select order_id, item, quantity, price, ordered from sample.orders
        where customer_id = :p_customer order by order_id;
END;
)sql";

}  // namespace

void createSampleData(DataDirectory& data) {
    // Only the existence of the database is checked, so a database called sample that has other
    // contents is left alone, and edits to the script reach only data directories that do not have
    // it yet.
    if (data.exists("sample")) return;
    data.create("sample", false, "sample data of the demo");
    SessionContext context(data, "sample");
    // The script runs with empty parameters, and anything runScript returns is ignored; only its
    // effect on the new database matters.
    runScript(context, kSampleScript, {}, nullptr);
}

}  // namespace quintrel::devserver
