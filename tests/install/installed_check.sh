#!/usr/bin/env bash
# Installs the built driver with `cmake --install` into a throwaway prefix, registers it and a data source
# made from the installed template with odbcinst in private ini files (never /etc), and runs one client
# against the development server through unixODBC.
#   installed_check.sh SOURCE_DIR BUILD_DIR DEVSERVER CLIENT    (CLIENT: isql | iusql | php | php_binary | php_parameters)
# QUINTREL_CLIENT_ENV: assignments for the client programs (the sanitizer runtimes of a sanitizer build);
# QUINTREL_PHP_PRELOAD: a library PHP preloads first (it lets PHP load its extensions under the sanitizers).
set -euo pipefail
source_dir=$1 build_dir=$2 devserver=$3 client=$4
here=$(cd "$(dirname "$0")" && pwd)
read -r -a client_env <<< "${QUINTREL_CLIENT_ENV:-}"
work=$(mktemp -d /tmp/quintrel-installed.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
# The client environment with VALUE put in front of (or appended to) the variable NAME: with_env NAME VALUE SEP.
with_env() {
    local name=$1 value=$2 separator=$3 entry found=0
    for entry in "${client_env[@]}"; do
        if [[ $entry == "$name="* ]]; then
            found=1
            if [ "$name" = LD_PRELOAD ]; then echo "$name=$value$separator${entry#*=}"; else echo "$entry$separator$value"; fi
        else
            echo "$entry"
        fi
    done
    [ $found = 1 ] || echo "$name=$value"
}

prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; exit 1; }
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
driver=$prefix/lib/$arch/odbc/libquintrelodbc.so
templates=$prefix/share/quintrelodbc
for file in "$driver" "$prefix/lib/$arch/odbc/libquintrelsetup.so" "$templates/odbcinst.ini.template" \
    "$templates/odbc.ini.template" "$templates/log4cplus.properties.sample" \
    "$prefix/share/doc/odbc-quintrel/user-guide.md"; do
    [ -f "$file" ] || fail "not installed: ${file#$prefix/}"
done
grep -qx "Driver = $driver" "$templates/odbcinst.ini.template" || fail "odbcinst template does not name $driver"

export ODBCSYSINI=$work/etc ODBCINI=$work/etc/odbc.ini
mkdir -p "$ODBCSYSINI"
: > "$ODBCSYSINI/odbcinst.ini"
: > "$ODBCINI"
odbcinst -i -d -f "$templates/odbcinst.ini.template" > /dev/null
odbcinst -q -d -n "Zelmor Quintrel ODBC Driver" | grep -qx "Driver=$driver" || fail "driver not registered"

eval "$(DEVSERVER_WATCH_PID=$$ QUINTREL_DEVSERVER=$devserver "$source_dir/scripts/devserver-start" --sample-data)"
trap 'kill "$DEVSERVER_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
# The data source: the installed template with its host and port set, registered as a system data source.
sed -e 's/^\[Quintrel\]$/[QuintrelTest]/' -e 's/^Host = .*/Host = 127.0.0.1/' \
    -e "s/^;Port = .*/Port = $DEVSERVER_PORT/" "$templates/odbc.ini.template" > "$work/dsn.ini"
odbcinst -i -s -l -f "$work/dsn.ini" > /dev/null
odbcinst -q -s -n QuintrelTest | grep -qx "Port=$DEVSERVER_PORT" || fail "data source not registered"

case $client in
    isql | iusql)
        input=$here/../integration/clients/isql_input.sql expected=$here/../integration/clients/isql_expected.txt
        [ "$client" = iusql ] && input=$here/iusql_input.sql expected=$here/iusql_expected.txt
        run_env=("${client_env[@]}")
        # iusql copies overlapping strings itself (strncpy); only that check is left out for it.
        [ "$client" = iusql ] && [ ${#client_env[@]} -gt 0 ] && mapfile -t run_env < <(with_env ASAN_OPTIONS replace_str=0 :)
        out=$(env "${run_env[@]}" "$client" -b -v QuintrelTest < "$input" 2>&1) || { echo "$out"; exit 1; }
        echo "$out"
        status=0
        while IFS= read -r line; do
            grep -qF -- "$line" <<< "$out" || { echo "missing from $client's output: $line"; status=1; }
        done < "$expected"
        exit $status
        ;;
    php | php_binary | php_parameters)
        run_env=("${client_env[@]}")
        [ -n "${QUINTREL_PHP_PRELOAD:-}" ] && mapfile -t run_env < <(with_env LD_PRELOAD "$QUINTREL_PHP_PRELOAD" :)
        mode=basic
        [ "$client" != php ] && mode=${client#php_}
        env "${run_env[@]}" php "$here/php_check.php" QuintrelTest $mode
        ;;
    *) fail "unknown client $client" ;;
esac
