#!/usr/bin/env bash
# Builds the Debian package from a package build of the client:
#   packaging/build-deb.sh BUILD_DIR OUT_DIR
# The client and its helper go side by side into /usr/lib/<package>, corvanta onto PATH, with the
# desktop entry that declares the corvanta: scheme, hicolor icons from the product mark and the
# AppStream metainfo. Dependencies come from the executables' shared libraries, plus what the
# client runs. Lintian must find no error.
set -euo pipefail
build=$(realpath "${1:?usage: build-deb.sh BUILD_DIR OUT_DIR}")
out=$(realpath -m "${2:?usage: build-deb.sh BUILD_DIR OUT_DIR}")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
debian=$here/debian

# The package information is the client's own.
configuration=$root/apps/client/native/src/context/configuration.hpp
setting() { sed -n "s/^inline constexpr std::string_view $1 = \"\(.*\)\";$/\1/p" "$configuration"; }
version=$(setting version)
package=$(setting package_name)
identifier=$(setting identifier)
listed=$(dpkg-parsechangelog -l "$debian/changelog" -S Version)
if [ "$listed" != "$version" ]; then
  echo "package: debian/changelog is at $listed but the client is version $version" >&2
  exit 1
fi
released=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$debian/$identifier.metainfo.xml" | head -n 1)
manual=$(sed -n 's/^\.TH .*"'"$package"' \([^"]*\)".*/\1/p' "$debian/corvanta.1")
if [ "$released" != "$version" ] || [ "$manual" != "$version" ]; then
  echo "package: the metainfo's latest release ($released) and the manual page ($manual) must name version $version" >&2
  exit 1
fi

umask 022
rm -rf "$out"
# The layout dpkg's tools expect: debian/ with the package's files in debian/<package>.
work=$out/work
stage=$work/debian/$package
mkdir -p "$stage/DEBIAN"

# What the build made for the package (its target package_files). A helper that reads the
# stand-in's controls is the test stand-in, which never ships.
files=$build/package-files.txt
client=$(sed -n 's/^client //p' "$files")
helper=
while read -r path; do
  if grep -aq CU_STANDIN_ "$path"; then continue; fi
  if [ -n "$helper" ]; then
    echo "package: two computer-use helpers were built, $helper and $path" >&2
    exit 1
  fi
  helper=$path
done < <(sed -n 's/^helper //p' "$files")
if [ -z "$helper" ]; then
  echo "package: no computer-use helper but the test stand-in was built; a package never ships the stand-in" >&2
  exit 1
fi

lib=$stage/usr/lib/$package
install -D -m 0755 "$client" "$lib/corvanta"
install -D -m 0755 "$helper" "$lib/ternix-computer-use-bridge"
for program in "$lib/corvanta" "$lib/ternix-computer-use-bridge"; do
  strip --remove-section=.comment --remove-section=.note "$program"
done
# The web processes load every library of this folder, which the build named for the client.
extension=$(sed -n 's/^web-extension //p' "$files")
install -D -m 0644 "$extension" "$lib/web-extensions/$(basename "$extension")"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$lib/web-extensions/$(basename "$extension")"
mkdir -p "$stage/usr/bin"
ln -s "../lib/$package/corvanta" "$stage/usr/bin/corvanta"

share=$stage/usr/share
install -D -m 0644 "$debian/$identifier.desktop" "$share/applications/$identifier.desktop"
install -D -m 0644 "$debian/$identifier.metainfo.xml" "$share/metainfo/$identifier.metainfo.xml"
mark=$root/apps/client/native/icons/corvanta-mark.svg
for size in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "$share/icons/hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$mark" -o "$share/icons/hicolor/${size}x${size}/apps/$identifier.png"
done
install -D -m 0644 "$mark" "$share/icons/hicolor/scalable/apps/$identifier.svg"
install -D -m 0644 "$debian/copyright" "$share/doc/$package/copyright"
gzip -9n -c "$debian/changelog" >"$share/doc/$package/changelog.gz"
mkdir -p "$share/man/man1"
gzip -9n -c "$debian/corvanta.1" >"$share/man/man1/corvanta.1.gz"
find "$stage" -type f -exec chmod go-w {} +

cp "$debian/control" "$debian/changelog" "$work/debian/"
(
  cd "$work"
  dpkg-shlibdeps -Tdebian/substvars "debian/$package/usr/lib/$package/corvanta" \
    "debian/$package/usr/lib/$package/ternix-computer-use-bridge" "debian/$package/usr/lib/$package/web-extensions/"*.so
  dpkg-gencontrol -p"$package" -v"$version" -P"debian/$package" -Tdebian/substvars
)
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
deb=$out/${package}_${version}_$(dpkg --print-architecture).deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
# Lintian unpacks what it checks, so root hands it to an unprivileged user where that user can
# read the package.
if [ "$(id -u)" = 0 ] && runuser -u nobody -- test -r "$deb" 2>/dev/null; then
  runuser -u nobody -- lintian --fail-on error "$deb"
else
  lintian --fail-on error "$deb"
fi
echo "$deb"
