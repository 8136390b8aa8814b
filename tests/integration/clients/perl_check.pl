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
$dbh->disconnect;
print "perl: all checks passed\n";
