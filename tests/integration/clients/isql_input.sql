create table isql_items (id int, name string, price decimal(8,2))
insert into isql_items values (1, 'first', 1.50), (2, 'second', null)
select id, name, price from isql_items order by id
select * from no_such_table
