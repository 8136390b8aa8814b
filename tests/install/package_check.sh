#!/usr/bin/env bash
# Builds the Debian package from a build directory (CPack), unpacks it into a throwaway root, checks its
# dependencies, runs its maintainer scripts against private ini files (ODBCSYSINI; /etc is never touched)
# and connects through the unpacked driver with isql.
#   package_check.sh SOURCE_DIR BUILD_DIR DEVSERVER
# QUINTREL_CLIENT_ENV: assignments for the client programs (the sanitizer runtimes of a sanitizer build).
set -euo pipefail
source_dir=$1 build_dir=$2 devserver=$3
read -r -a client_env <<< "${QUINTREL_CLIENT_ENV:-}"
work=$(mktemp -d /tmp/quintrel-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
name="Zelmor Quintrel ODBC Driver"

etc_before=$(ls -l --time-style=full-iso /etc/odbcinst.ini /etc/odbc.ini 2>&1; cat /etc/odbcinst.ini /etc/odbc.ini 2>&1)

cpack -G DEB -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip --config "$build_dir/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
package=$(ls "$work"/out/odbc-quintrel_*.deb)
echo "package: $(basename "$package")"
dpkg-deb -f "$package" Package Version Depends Recommends

# Dependencies: computed from the libraries, with the driver manager's tools; every one is satisfiable here.
depends=$(dpkg-deb -f "$package" Depends)
for needed in odbcinst libodbcinst2 liblog4cplus libthrift libsasl2-2 libc6; do
    grep -q "$needed" <<< "$depends" || fail "Depends lacks $needed: $depends"
done
provided=$(dpkg-query -W -f='${db:Status-Abbrev}${Provides}\n' | sed -n 's/^ii *//p')
IFS=',' read -r -a clauses <<< "$depends"
for clause in "${clauses[@]}"; do
    ok=0
    IFS='|' read -r -a alternatives <<< "$clause"
    for alternative in "${alternatives[@]}"; do
        pkg=$(awk '{print $1}' <<< "$alternative")
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" && ok=1
        grep -qE "(^|, )$pkg( |,|$)" <<< "$provided" && ok=1   # a virtual package
    done
    [ $ok = 1 ] || fail "dependency not installed: $clause"
done

root=$work/root
dpkg-deb -x "$package" "$root"
dpkg-deb -e "$package" "$work/control"
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
installed_driver=/usr/lib/$arch/odbc/libquintrelodbc.so
for file in "$installed_driver" "/usr/lib/$arch/odbc/libquintrelsetup.so" \
    /usr/share/quintrelodbc/odbcinst.ini.template /usr/share/quintrelodbc/odbc.ini.template \
    /usr/share/quintrelodbc/log4cplus.properties.sample /usr/share/doc/odbc-quintrel/user-guide.md; do
    [ -f "$root$file" ] || fail "not in the package: $file"
done
if ldd "$root$installed_driver" | grep -q "not found"; then ldd "$root$installed_driver"; fail "unresolved libraries"; fi

# The maintainer scripts, as dpkg runs them for a root of its own (DPKG_ROOT), on private ini files.
export ODBCSYSINI=$work/etc ODBCINI=$work/etc/odbc.ini DPKG_ROOT=$root
mkdir -p "$ODBCSYSINI"
: > "$ODBCSYSINI/odbcinst.ini"
: > "$ODBCINI"
usage() { odbcinst -q -d -n "$name" 2>/dev/null | sed -n 's/^UsageCount=//p'; }
registered() { odbcinst -q -d -n "$name" > /dev/null 2>&1; }
postinst() { sh -e "$work/control/postinst" configure "$@"; }
prerm() { sh -e "$work/control/prerm" "$@"; }

postinst ""                                        # a fresh installation registers
[ "$(usage)" = 1 ] || fail "fresh install: UsageCount $(usage)"
odbcinst -q -d -n "$name" | grep -qx "Driver=$installed_driver" || fail "registered path: $(odbcinst -q -d -n "$name")"
postinst 4.3.2                                     # an upgrade does not count again
[ "$(usage)" = 1 ] || fail "upgrade: UsageCount $(usage)"
prerm upgrade 4.3.4                                # nor does the old package's prerm of an upgrade
[ "$(usage)" = 1 ] || fail "prerm upgrade: UsageCount $(usage)"
odbcinst -i -d -f "$root/usr/share/quintrelodbc/odbcinst.ini.template" > /dev/null   # another user of the entry
[ "$(usage)" = 2 ] || fail "second registration: UsageCount $(usage)"
prerm remove                                       # removal leaves the other user's entry
[ "$(usage)" = 1 ] || fail "remove with another user: UsageCount $(usage)"
prerm remove
registered && fail "removal left the entry: $(odbcinst -q -d -n "$name")"
postinst 4.3.3                                     # reinstalling after a removal registers again
[ "$(usage)" = 1 ] || fail "reinstall: UsageCount $(usage)"

# Connect through the unpacked driver: the registered entry, pointed into the throwaway root.
sed -i "s|^Driver=.*|Driver=$root$installed_driver|; s|^Driver = .*|Driver = $root$installed_driver|" \
    "$ODBCSYSINI/odbcinst.ini"
eval "$(DEVSERVER_WATCH_PID=$$ QUINTREL_DEVSERVER=$devserver "$source_dir/scripts/devserver-start" --sample-data)"
trap 'kill "$DEVSERVER_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
printf '[Packaged]\nDriver = %s\nHost = 127.0.0.1\nPort = %s\nHive = x\nLogLevel = DEBUG\nLogPath = %s\n' \
    "$name" "$DEVSERVER_PORT" "$work/logs" > "$ODBCINI"
out=$(printf 'select name, city from sample.customers order by id\n' |
    env "${client_env[@]}" isql -b -v Packaged 2>&1) || { echo "$out"; fail "isql through the package"; }
echo "$out"
grep -q "Helsinki" <<< "$out" || fail "isql did not read the rows"
ls "$work"/logs/quintrelodbc_*.log > /dev/null || fail "the data source's LogPath got no log"

prerm remove
registered && fail "prerm remove left the entry"

etc_after=$(ls -l --time-style=full-iso /etc/odbcinst.ini /etc/odbc.ini 2>&1; cat /etc/odbcinst.ini /etc/odbc.ini 2>&1)
[ "$etc_before" = "$etc_after" ] || fail "/etc changed"
echo "package checks passed"
