#!/usr/bin/env bash
# Runs one real ODBC client against the development server through the unixODBC driver manager, with the
# driver and a data source registered in private ini files.
#   client_check.sh SOURCE_DIR DRIVER DEVSERVER SASL_PLUGIN_DIR CLIENT [EXTRA]
#   (CLIENT: pyodbc | pyodbc_fetch | pandas | isql | perl | node | node_promise | ansi | php | r | sqlalchemy; node installs the npm
#   package "odbc" into EXTRA, a cache directory, once; ansi runs the program EXTRA)
#   QUINTREL_DIALECT=hiveserver2 in the environment: the server speaks the standard service only and the
#   data source says ServerDialect=HiveServer2.
set -euo pipefail
source_dir=$1 driver=$2 devserver=$3 plugins=$4 client=$5 node_cache=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
if [[ $client == node* ]] && [ ! -d "$node_cache/node_modules/odbc" ]; then
    # Its native part builds against Debian's Node headers (no download of headers).
    mkdir -p "$node_cache"
    if ! log=$(cd "$node_cache" && npm_config_nodedir=/usr npm_config_build_from_source=true npm install --no-audit --no-fund --no-save odbc@2 2>&1); then
        echo "$log"
        if grep -qE 'ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ETIMEDOUT|ENETUNREACH|network' <<< "$log"; then
            echo "SKIPPED: the npm registry cannot be reached, so the odbc package cannot be installed"
            exit 77
        fi
        exit 1
    fi
fi
work=$(mktemp -d /tmp/quintrel-client.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The driver finds its SASL plug-ins in "Plugins" beside its registered path.
ln -s "$driver" "$work/libquintrelodbc.so"
ln -s "$plugins" "$work/Plugins"
dialect_args=() dialect_key=
if [ "${QUINTREL_DIALECT:-}" = hiveserver2 ]; then
    dialect_args=(--dialect hiveserver2) dialect_key='ServerDialect = HiveServer2\n'
fi
eval "$(DEVSERVER_WATCH_PID=$$ QUINTREL_DEVSERVER=$devserver "$source_dir/scripts/devserver-start" --sample-data "${dialect_args[@]}")"
trap 'kill "$DEVSERVER_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
printf '[Zelmor Quintrel ODBC Driver]\nDriver = %s\n' "$work/libquintrelodbc.so" > "$work/odbcinst.ini"
# RODBC and Node's odbc size their buffers from COLUMN_SIZE: STRING columns are described as long as the
# values they read.
[ "$client" = r ] || [ "$client" = node_promise ] && dialect_key+='StrColSize = 131072\n'
printf "[QuintrelTest]\nDriver = Zelmor Quintrel ODBC Driver\nHost = 127.0.0.1\nPort = %s\nHive = x\n$dialect_key" \
    "$DEVSERVER_PORT" > "$work/odbc.ini"
export ODBCSYSINI=$work ODBCINI=$work/odbc.ini
case $client in
    pyodbc) /usr/bin/python3 "$here/pyodbc_check.py" QuintrelTest ;;
    pyodbc_fetch) /usr/bin/python3 "$here/pyodbc_fetch_check.py" QuintrelTest ;;
    pandas) /usr/bin/python3 "$here/pandas_check.py" QuintrelTest ;;
    perl) perl "$here/perl_check.pl" QuintrelTest ;;
    node) NODE_PATH=$node_cache/node_modules node "$here/node_check.js" QuintrelTest ;;
    node_promise) NODE_PATH=$node_cache/node_modules node "$here/node_promise_check.js" QuintrelTest ;;
    ansi) "$node_cache" QuintrelTest ;;
    php)
        # Under the sanitizers PHP needs a dlopen without RTLD_DEEPBIND preloaded (tests/install/nodeepbind.c).
        [ -n "${QUINTREL_PHP_PRELOAD:-}" ] && export LD_PRELOAD="$QUINTREL_PHP_PRELOAD${LD_PRELOAD:+:$LD_PRELOAD}"
        php "$here/pdo_check.php" QuintrelTest
        ;;
    r) Rscript "$here/rodbc_check.R" QuintrelTest ;;
    sqlalchemy) /usr/bin/python3 -W ignore::UserWarning "$here/sqlalchemy_check.py" QuintrelTest ;;
    isql)
        out=$(isql -b -3 -v QuintrelTest < "$here/isql_input.sql" 2>&1) || { echo "$out"; exit 1; }
        echo "$out"
        status=0
        while IFS= read -r expected; do
            if ! grep -qF -- "$expected" <<< "$out"; then
                echo "missing from isql's output: $expected"
                status=1
            fi
        done < "$here/isql_expected.txt"
        exit $status
        ;;
    *) echo "unknown client $client" >&2; exit 2 ;;
esac
