#!/usr/bin/env bash
# pyodbc and isql over TLS or HTTP against the development server, compared with the same session over the
# plain socket: every column type of sample.all_types and a 100,000-row fetch.
#   transport_check.sh SOURCE_DIR DRIVER DEVSERVER SASL_PLUGIN_DIR MODE CLIENT
#   (MODE: tls | http | https; CLIENT: pyodbc | isql)
set -euo pipefail
source_dir=$1 driver=$2 devserver=$3 plugins=$4 mode=$5 client=$6
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/quintrel-transport.XXXXXX)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
ln -s "$driver" "$work/libquintrelodbc.so"
ln -s "$plugins" "$work/Plugins"
"$source_dir/scripts/test-certs" "$work/certs"
printf 'alice:transport-pw-1\n' > "$work/users"

start() {
    eval "$(DEVSERVER_WATCH_PID=$$ QUINTREL_DEVSERVER=$devserver "$source_dir/scripts/devserver-start" \
        --sample-data --users-file "$work/users" "$@")"
    pids+=("$DEVSERVER_PID")
}
start
plain_port=$DEVSERVER_PORT
secure=(--tls-cert "$work/certs/server.pem" --tls-key "$work/certs/server.key")
case $mode in
    tls) start "${secure[@]}"; keys='SSL = 1' ;;
    http) start --http; keys='Transport = http' ;;
    https) start --http "${secure[@]}"; keys=$'Transport = http\nSSL = 1' ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
printf '[Zelmor Quintrel ODBC Driver]\nDriver = %s\n' "$work/libquintrelodbc.so" > "$work/odbcinst.ini"
cat > "$work/odbc.ini" <<INI
[Plain]
Driver = Zelmor Quintrel ODBC Driver
Host = 127.0.0.1
Port = $plain_port
Hive = x
Mech = LDAP
User = alice
Password = transport-pw-1
[Secure]
Driver = Zelmor Quintrel ODBC Driver
Host = localhost
Port = $DEVSERVER_PORT
Hive = x
Mech = LDAP
User = alice
Password = transport-pw-1
SSLCAFile = $work/certs/ca.pem
$keys
INI
export ODBCSYSINI=$work ODBCINI=$work/odbc.ini
rows_query="with recursive c(x) as (select 1 union all select x + 1 from c where x < 100000) select x, concat('row ', x), x * 0.5 from c"
case $client in
    pyodbc) /usr/bin/python3 "$here/pyodbc_transport_check.py" Plain Secure "$rows_query" ;;
    isql)
        types="select * from sample.all_types order by id"
        plain=$(echo "$types" | isql -b -d'|' -x0x09 Plain 2>&1) || { echo "$plain"; exit 1; }
        tested=$(echo "$types" | isql -b -d'|' -x0x09 Secure 2>&1) || { echo "$tested"; exit 1; }
        if [ "$plain" != "$tested" ] || [ "$(wc -l <<< "$plain")" -lt 3 ]; then
            printf 'all_types differ:\n%s\n---\n%s\n' "$plain" "$tested"
            exit 1
        fi
        echo "$tested"
        count=$(echo "$rows_query" | isql -b -d'|' Secure 2>&1 | grep -c '^[0-9]*|row ' || true)
        if [ "$count" != 100000 ]; then
            echo "isql fetched $count rows of 100000"
            exit 1
        fi
        echo "100000 rows"
        ;;
    *) echo "unknown client $client" >&2; exit 2 ;;
esac
