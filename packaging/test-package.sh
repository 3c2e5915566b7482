#!/usr/bin/env bash
# Tests the Debian package as a person meets it, on this machine (as root: it installs the package
# and purges it, also a copy that was installed before): packaging/test-package.sh DEB
# apt-get installs it; its Depends name the package of every library its programs load and what
# the client runs, its Recommends the secret service; the installed executable keeps the host-mode
# exit rules; the installed client starts and loads its page (packaging/tests/installed_client.py)
# and no WebDriver can drive it (packaging/tests/no_automation.py); xdg-mime names the package's
# desktop entry for corvanta: links; a purge leaves nothing of it behind.
set -euo pipefail
deb=$(realpath "${1:?usage: test-package.sh DEB}")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
package=$(dpkg-deb -f "$deb" Package)
origin=chrome-extension://kcbnhafolgmejpdiabkhnlecgfomjpdb/
passed=0
failed=0

check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    failed=$((failed + 1))
  fi
}

# The exit status of the installed executable in host mode, given a HOME; 124 means it hung.
host_status() {
  local home=$1
  shift
  local status=0
  if [ "$home" = unset ]; then
    env -u HOME timeout 10 corvanta "$@" </dev/null >/dev/null 2>&1 || status=$?
  else
    HOME=$home timeout 10 corvanta "$@" </dev/null >/dev/null 2>&1 || status=$?
  fi
  echo "$status"
}

# The package names of a control field, without versions; alternatives count each.
field_names() {
  dpkg-deb -f "$deb" "$1" | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | grep -v '^$' | sort -u
}

# The package holding a file; dpkg files some libraries under /lib and others under /usr/lib.
owner() {
  local path
  for path in "$1" "$(realpath "$1")" "/usr${1#/usr}" "${1#/usr}"; do
    dpkg -S "$path" 2>/dev/null | cut -d: -f1 && return
  done
  echo "(no package holds $1)"
}

# The packages of the libraries the installed programs need directly, as the loader finds them.
library_packages() {
  local file lib
  for file in "/usr/lib/$package/corvanta" "/usr/lib/$package/ternix-computer-use-bridge" "/usr/lib/$package/web-extensions/"*.so; do
    for lib in $(objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }'); do
      owner "$(ldd "$file" | awk -v lib="$lib" '$1 == lib { print $3 }')"
    done
  done | sort -u
}

# Lists what is missing from a field, and fails when anything is.
names_all() {
  local field=$1 missing
  shift
  missing=$(comm -23 <(printf '%s\n' "$@" | sort -u) <(field_names "$field"))
  [ -z "$missing" ] || echo "  not in $field:" $missing
  [ -z "$missing" ]
}

# The test starts from a machine without the package and purges it at the end anyway.
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
  echo "test-package: purging the $package that is installed, to start without it"
  DEBIAN_FRONTEND=noninteractive apt-get purge -y "$package" >/dev/null
fi
# Every package the install brings in for the package's dependencies leaves with it, so the machine
# ends as it began: those installed by this install alone, and marked as installed automatically
# (a package someone installs meanwhile by name is marked manual and stays).
installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort -u
}
before=$(installed_packages)
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" >/dev/null
pulled=$(comm -13 <(echo "$before") <(installed_packages) | grep -vx "$package" | comm -12 - <(apt-mark showauto | sort -u) || true)
installed=$(dpkg -L "$package")

mapfile -t libraries < <(library_packages)
check "Depends names the package of each library the client, the helper and the web processes' library load (${#libraries[@]})" \
  names_all Depends "${libraries[@]}"
check "Depends names what the client runs or loads at its first request: gtk-launch (libgtk-3-bin), xdg-open (xdg-utils), libcurl (libcurl4)" \
  names_all Depends libgtk-3-bin xdg-utils libcurl4
check "the secret service is recommended (gnome-keyring), not required" \
  bash -c '[ "$1" = gnome-keyring ] && ! grep -qx gnome-keyring <<<"$2"' _ "$(field_names Recommends)" "$(field_names Depends)"

check "corvanta on PATH is the client in /usr/lib/$package" \
  test "$(readlink -f "$(command -v corvanta)")" = "/usr/lib/$package/corvanta"
check "the helper lies beside the client" test -x "/usr/lib/$package/ternix-computer-use-bridge"
check "the web processes' library is the one file of its folder" \
  test "$(ls "/usr/lib/$package/web-extensions/")" = libframework-page-extension.so
check "the desktop entry is valid" desktop-file-validate /usr/share/applications/io.corvanta.client.desktop
check "the metainfo is valid" appstreamcli validate --no-net --pedantic /usr/share/metainfo/io.corvanta.client.metainfo.xml

empty=$(mktemp -d)
check "another extension's origin ends the host with 1" test "$(host_status "$empty" chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/)" = 1
check "the origin without its closing / ends the host with 1" test "$(host_status "$empty" "${origin%/}")" = 1
check "the bare prefix ends the host with 1" test "$(host_status "$empty" chrome-extension://)" = 1
check "the origin with no client running ends the host with 1" test "$(host_status "$empty" "$origin")" = 1
check "the origin without HOME ends the host with 1" test "$(host_status unset "$origin")" = 1
check "xdg-mime names the package's desktop entry for corvanta: links" \
  test "$(HOME=$empty XDG_CONFIG_HOME=$empty XDG_DATA_HOME=$empty xdg-mime query default x-scheme-handler/corvanta)" = io.corvanta.client.desktop
rm -rf "$empty"

# The GUI run: a display, a session bus with its keyring and the accessibility bus.
check "the installed client runs as a person meets it" \
  bash "$root/cmake/gui-env.sh" env -u NO_AT_BRIDGE /usr/bin/python3 "$here/tests/installed_client.py"
check "the installed client has no automation" bash "$root/cmake/gui-env.sh" /usr/bin/python3 "$here/tests/no_automation.py"

# shellcheck disable=SC2086 # one package name a word
DEBIAN_FRONTEND=noninteractive apt-get purge -y "$package" $pulled >/dev/null
left=$(while read -r path; do
  [ "$path" = /. ] && continue
  if [ -L "$path" ] || [ -f "$path" ]; then echo "$path"; fi
  case $path in *"$package"*) [ -e "$path" ] && echo "$path" ;; esac
done <<<"$installed" | sort -u)
check "the purge removes every file of the package" test -z "$left"
check "dpkg keeps no record of it" test -z "$(ls /var/lib/dpkg/info/"$package".* 2>/dev/null)"
check "the desktop's caches of links and icons no longer name it" \
  bash -c '! grep -qs "io.corvanta.client" /usr/share/applications/mimeinfo.cache /usr/share/icons/hicolor/icon-theme.cache'
check "the packages its install pulled in are purged with it: $(echo ${pulled:-none})" \
  test -z "$(comm -12 <(echo "$pulled") <(installed_packages) | grep -v '^$')"
[ -z "$left" ] || echo "left behind: $left"

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
