#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree with CPack and checks what
# it holds: the binary, the desktop entry and the icons where a desktop looks for them,
# and a Depends line naming Debian's Qt, libcurl and zlib runtime packages.
#
#     bash scripts/check-package.sh [build dir]      (default: build/default)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/default}
out=$build/package

fail() {
    echo "package: FAILED: $*" >&2
    exit 1
}
ok() {
    echo "package: ok: $*"
}

[ -f "$build/CPackConfig.cmake" ] || fail "$build is not a configured build tree (no CPackConfig.cmake)"
[ -x "$build/src/app/tiempo" ] || fail "$build/src/app/tiempo is not built"
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || fail "$tool not found (dpkg-shlibdeps: package dpkg-dev; file: package file)"
done

rm -rf "$out"
log=$(mktemp)
trap 'rm -f "$log"; rm -rf "${unpacked:-}"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$log" 2>&1; then
    cat "$log" >&2
    fail "cpack could not build the package"
fi
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $out, found: ${debs[*]}"
deb=${debs[0]}
[ "$(basename "$deb")" = "tiempo_1.0.0_amd64.deb" ] || [ "$(basename "$deb")" = "tiempo_1.0.0_$(dpkg --print-architecture).deb" ] ||
    fail "unexpected package file name $(basename "$deb")"
ok "built $deb"

info=$(dpkg-deb -I "$deb")
contents=$(dpkg-deb -c "$deb")
field() {
    dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = tiempo ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 1.0.0 ] || fail "Version is '$(field Version)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[[ "$(field Maintainer)" =~ ^.+\ \<.+@.+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
[ -n "$(field Description)" ] || fail "no Description"
ok "Package tiempo, Version 1.0.0, Section utils, Maintainer $(field Maintainer)"

depends=$(field Depends)
for dep in libqt6core6 libqt6gui6 libqt6widgets6 libcurl4 zlib1g qt6-qpa-plugins ca-certificates; do
    grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
ok "Depends: $depends"

has() {
    local mode=$1 path=$2
    grep -qE "^$mode [^ ]+ +[0-9]+ [0-9-]+ [0-9:]+ \./${path//./\\.}$" <<<"$contents" ||
        fail "no ${mode} /$path in the package; it holds:"$'\n'"$contents"
    ok "holds /$path"
}
has '-rwxr-xr-x' usr/bin/tiempo
has '-rw-r--r--' usr/share/applications/tiempo.desktop
has '-rw-r--r--' usr/share/icons/hicolor/scalable/apps/tiempo.svg
has '-rw-r--r--' usr/share/icons/hicolor/64x64/apps/tiempo.png
stray=$(awk '{print $6}' <<<"$contents" | grep -vE '^\./usr/(bin|share/applications|share/icons)(/|$)|^\./usr/(share/)?$' || true)
[ -z "$stray" ] || fail "unexpected files in the package: $stray"
ok "nothing else installed"

unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$unpacked/usr/share/applications/tiempo.desktop" ||
        fail "desktop-file-validate rejects tiempo.desktop"
    ok "desktop entry validates"
fi
grep -qx 'Exec=tiempo' "$unpacked/usr/share/applications/tiempo.desktop" || fail "desktop entry does not run tiempo"
grep -qx 'Icon=tiempo' "$unpacked/usr/share/applications/tiempo.desktop" || fail "desktop entry does not name the icon tiempo"
missing=$(ldd "$unpacked/usr/bin/tiempo" | grep 'not found' || true)
[ -z "$missing" ] || fail "the packaged binary misses libraries: $missing"
! readelf -S "$unpacked/usr/bin/tiempo" | grep -q '\.symtab' || fail "the packaged binary is not stripped"
ok "packaged binary finds its libraries"

# dependencies resolvable on this Debian: every package named is known to dpkg or apt
for dep in $(sed -E 's/\([^)]*\)//g; s/[|,]/ /g' <<<"$depends"); do
    dpkg-query -W "$dep" >/dev/null 2>&1 || apt-cache show "$dep" >/dev/null 2>&1 ||
        fail "Depends names $dep, which neither dpkg nor apt knows"
done
ok "every dependency is a known Debian package"
echo "$info" | sed 's/^/package:   /'
