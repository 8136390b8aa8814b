# Perl DBI (DBD::ODBC) against the driver: placeholders, a prepared statement executed twice, read back.
use strict;
use warnings;
use DBI;

my $dbh = DBI->connect("dbi:ODBC:DSN=$ARGV[0]", '', '', { RaiseError => 1, PrintError => 0, AutoCommit => 1 });
$dbh->do('create table pl_items (id int, name string)');
my $insert = $dbh->prepare('insert into pl_items values (?, ?)');
$insert->execute(1, "o'neil");
$insert->execute(2, 'back\\slash');
$insert->execute(3, undef);
my $select = $dbh->prepare('select id, name from pl_items where id >= ? order by id');
for my $pass (1, 2) {
    $select->execute(2);
    my $rows = $select->fetchall_arrayref;
    die "pass $pass: wrong rows\n" unless @$rows == 2 && $rows->[0][0] == 2 && $rows->[0][1] eq 'back\\slash'
        && $rows->[1][0] == 3 && !defined $rows->[1][1];
}
my ($name) = $dbh->selectrow_array('select name from pl_items where id = 1');
die "wrong name $name\n" unless $name eq "o'neil";

# Catalog functions.
my $tables = $dbh->table_info(undef, 'sample', '%', 'TABLE')->fetchall_arrayref;
my @names = sort map { $_->[2] } @$tables;
die "table_info: @names\n" unless "@names" eq 'all_types customers orders';
my $views = $dbh->table_info(undef, 'sample', 'order%', "'VIEW'")->fetchall_arrayref;
die "table_info of views\n" unless @$views == 1 && $views->[0][2] eq 'order_totals' && $views->[0][3] eq 'VIEW';
my $columns = $dbh->column_info(undef, 'default', 'pl_items', undef)->fetchall_arrayref({});
my @described = map { "$_->{COLUMN_NAME}:$_->{TYPE_NAME}:$_->{ORDINAL_POSITION}" } @$columns;
die "column_info: @described\n" unless "@described" eq 'id:INT:1 name:STRING:2';
my $one = $dbh->column_info(undef, 'sample', 'all_types', 'i%')->fetchall_arrayref({});
die "column_info with a pattern\n" unless @$one == 2 && $one->[0]{COLUMN_NAME} eq 'id'
    && $one->[0]{DATA_TYPE} == 4 && $one->[1]{COLUMN_NAME} eq 'initials';

# Parameters of UPDATE and DELETE, sent without asking for the marker count; execute_array with statuses.
$dbh->do('create table pl_kinds (a int, b string)');
my $fill = $dbh->prepare('insert into pl_kinds values (?, ?)');
$fill->execute($_, 'old') for 1 .. 5;
my $count = $dbh->do('update pl_kinds set b = ? where a = ?', undef, 'new', 1);
die "update changed $count rows\n" unless $count == 1;
my $update = $dbh->prepare('update pl_kinds set b = ? where a = ?');
my @statuses;
my $tuples = $update->execute_array({ ArrayTupleStatus => \@statuses }, [ 'x', 'y', 'z' ], [ 2, 3, 99 ]);
die "execute_array: $tuples tuples\n" unless $tuples == 3;
die "tuple statuses: @statuses\n" unless join(" ", map { $_ + 0 } @statuses) eq "1 1 0";
my $delete = $dbh->prepare('delete from pl_kinds where a = ?');
@statuses = ();
$delete->execute_array({ ArrayTupleStatus => \@statuses }, [ 4, 5 ]);
die "delete statuses: @statuses\n" unless join(" ", map { $_ + 0 } @statuses) eq "1 1";
my $kinds = $dbh->selectall_arrayref('select a, b from pl_kinds order by a');
my $seen = join ' ', map { "$_->[0]:$_->[1]" } @$kinds;
die "table after updates: $seen\n" unless $seen eq '1:new 2:x 3:y';
$dbh->disconnect;
print "perl: all checks passed\n";
