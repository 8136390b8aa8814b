#!/usr/bin/env bash
# The fixture scripts that other tests reuse: devserver-start and test-kdc.
# usage: scripts_check.sh SOURCE_DIR SERVER_BINARY
set -euo pipefail
source_dir=$1
export QUINTREL_DEVSERVER=$2

eval "$(DEVSERVER_WATCH_PID=$$ "$source_dir/scripts/devserver-start" --framed)"
[ -n "$DEVSERVER_PORT" ] && [ "$DEVSERVER_PORT" -gt 0 ]
exec 3<> "/dev/tcp/127.0.0.1/$DEVSERVER_PORT"   # it accepts connections
exec 3>&-
kill "$DEVSERVER_PID"
for _ in $(seq 1 100); do kill -0 "$DEVSERVER_PID" 2> /dev/null || break; sleep 0.1; done
if kill -0 "$DEVSERVER_PID" 2> /dev/null; then echo "server did not stop on SIGTERM" >&2; exit 1; fi

eval "$(KDC_WATCH_PID=$$ "$source_dir/scripts/test-kdc" start)"
export KRB5_CONFIG KRB5CCNAME="FILE:$KDC_DIR/ccache"
kinit -k -t "$CLIENT_KEYTAB" "$CLIENT_PRINCIPAL"
kvno "$SERVICE_PRINCIPAL" > /dev/null
"$source_dir/scripts/test-kdc" stop "$KDC_DIR"
for _ in $(seq 1 100); do kill -0 "$KDC_PID" 2> /dev/null || break; sleep 0.1; done
if kill -0 "$KDC_PID" 2> /dev/null; then echo "KDC did not stop" >&2; exit 1; fi
[ ! -e "$KDC_DIR" ]
echo "fixture scripts work"
