#!/usr/bin/env bash
# make_package.sh BUILD_DIR OUT_DIR: the site's Debian package
# OUT_DIR/qvhandset_VERSION_ARCH.deb from an optimised build that holds the
# install set: `cmake --install` of it into the program folder /opt/qvhandset
# of a staging tree, the maintainer scripts of this folder, and as Depends
# the packages of the shared libraries its binaries link (dpkg-shlibdeps,
# from the binaries themselves). Prints the package's path.
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
folder=/opt/qvhandset

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
# The version the build's programs answer to --version (made with them:
# cmake/QvBuildVersion.cmake), so that dpkg tells builds apart.
version=$(cat "$build/build_version.txt" 2>/dev/null || true)
user=$(cache_value QV_SERVICE_USER)
arch=$(dpkg --print-architecture)
if [ -z "$user" ]; then
  echo "make_package: $build is no configured build of the suite" >&2
  exit 1
fi
if [ -z "$version" ]; then
  echo "make_package: $build has not been built (no build_version.txt)" >&2
  exit 1
fi

work=$(mktemp -d /tmp/qv-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps takes the tree it looks at for the package's own: the
# libraries in it need no Depends.
stage=$work/debian/qvhandset
DESTDIR=$stage cmake --install "$build" --prefix "$folder" --strip >/dev/null

elves=()
while IFS= read -r -d '' file; do
  if [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
    elves+=("$file")
  fi
done < <(find "$stage" -path "$stage/DEBIAN" -prune -o -type f -print0 | sort -z)
if ((${#elves[@]} == 0)); then
  echo "make_package: nothing was installed from $build" >&2
  exit 1
fi
# The package's control folder tells dpkg-shlibdeps where the package's root
# is, so that it finds the libraries of $ORIGIN in it.
mkdir -p "$stage/DEBIAN"
printf 'Source: qvhandset\n\nPackage: qvhandset\nArchitecture: any\n' \
  >"$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O "${elves[@]}" 2>"$work/shlibdeps.log" |
  sed -n 's/^shlibs:Depends=//p') || {
  cat "$work/shlibdeps.log" >&2
  exit 1
}
rm "$work/debian/control"
if [ -z "$depends" ]; then
  cat "$work/shlibdeps.log" >&2
  echo "make_package: dpkg-shlibdeps found no libraries the binaries link" >&2
  exit 1
fi

# The scripts' shared functions go in at their line, then the places.
for script in postinst prerm postrm; do
  sed -e "/^@QV_SERVICE_LOCK_FUNCTIONS@\$/{" -e "r $here/service_lock.sh" \
    -e d -e "}" "$here/$script.in" |
    sed -e "s|@QV_PROGRAM_FOLDER@|$folder|g" -e "s|@QV_SERVICE_USER@|$user|g" \
      >"$stage/DEBIAN/$script"
  chmod 0755 "$stage/DEBIAN/$script"
done
cat >"$stage/DEBIAN/control" <<CONTROL
Package: qvhandset
Version: $version
Architecture: $arch
Maintainer: Restaurant suite <root@localhost>
Section: misc
Priority: optional
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Description: restaurant ordering and checkout suite for one site
 The handheld back-end QvHandSet with its gateway ZQ, the summary and
 checkout libraries, their companions and the demo database maker, in the
 program folder $folder, with the systemd unit qvhandset.service that runs
 the back-end as the system user $user.
CONTROL

deb=$out/qvhandset_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz -z3 --build "$stage" "$deb" >/dev/null
echo "$deb"
