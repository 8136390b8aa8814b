create table wide_items (id int, name string)
insert into wide_items values (1, 'Grüße'), (2, '日本語')
select id, name from wide_items order by id
select name, city from sample.customers order by id
select * from no_such_table
