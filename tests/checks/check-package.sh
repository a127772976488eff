#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# Builds the Debian package from a configured and built tree with CPack and checks it the
# way Debian does: what it holds and nothing else, its control fields, its Depends line
# (this release's library packages) and Recommends, lintian with no error and no warning,
# the AppStream metadata (appstreamcli), the desktop entry (desktop-file-validate) and the
# manual page (man --warnings).
#
# With --install, takes the package that the first form built, installs it with apt-get,
# checks what dpkg lists for it, runs the installed /usr/bin/tiempo through the short
# end-to-end runs on X and on Wayland (window up, one press against a loopback server,
# exit 0 on close) and purges it again, leaving the installed packages as they were.
# Needs root (without it, exits 77: skipped, unless TIEMPO_CHECKS_REQUIRED=1, as in the
# test command, where it fails), and refuses to run when a tiempo package is already
# installed rather than remove it.
#
#     bash tests/checks/check-package.sh [build dir [module]]            (default: build/default)
#     bash tests/checks/check-package.sh --install [build dir [module]]
#
# module: the transport module as built (default: the one tiempo-transport.so in the tree).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
install=0
if [ "${1:-}" = --install ]; then
    install=1
    shift
fi
build=${1:-$root/build/default}
out=$build/package

fail() {
    echo "package: FAILED: $*" >&2
    exit 1
}
ok() {
    echo "package: ok: $*"
}

[ -f "$build/CMakeCache.txt" ] && [ -f "$build/CPackConfig.cmake" ] ||
    fail "$build is not a configured build tree (no CMakeCache.txt or CPackConfig.cmake)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
arch=$(dpkg --print-architecture)
deb=$out/tiempo_${version}_${arch}.deb
maintainer="tiempo maintainers <tiempo@example.org>"
log=$(mktemp)
unpacked=
trap 'rm -f "$log"; rm -rf "$unpacked"' EXIT

# The transport module as built, and where the package installs it: at the same place
# relative to the program, which finds it there.
module=${2:-}
if [ -z "$module" ]; then
    module=$(find "$build/src" -name 'tiempo-transport.so' -type f)
    [ "$(wc -l <<<"$module")" -eq 1 ] || fail "not one transport module in $build/src, name it: $module"
fi
[ -f "$module" ] || fail "the transport module is not built in $build/src"
module_installed=$(realpath -m "/usr/bin/$(realpath --relative-to="$build/src/app" "$module")")

# Every file the package installs, with its mode; the directories are their parents.
expected_files=(
    '-rwxr-xr-x /usr/bin/tiempo'
    "-rw-r--r-- $module_installed"
    '-rw-r--r-- /usr/share/applications/org.example.tiempo.desktop'
    '-rw-r--r-- /usr/share/doc/tiempo/changelog.gz'
    '-rw-r--r-- /usr/share/doc/tiempo/copyright'
    '-rw-r--r-- /usr/share/icons/hicolor/64x64/apps/tiempo.png'
    '-rw-r--r-- /usr/share/icons/hicolor/scalable/apps/tiempo.svg'
    '-rw-r--r-- /usr/share/man/man1/tiempo.1.gz'
    '-rw-r--r-- /usr/share/metainfo/org.example.tiempo.metainfo.xml'
)
expected_paths() {
    local entry path
    for entry in "${expected_files[@]}"; do
        path=${entry#* }
        echo "$path"
        while path=$(dirname "$path") && [ "$path" != / ]; do
            echo "$path"
        done
    done | LC_ALL=C sort -u
}
# "mode /path" for every file and folder in the package
expected_contents() {
    {
        printf '%s\n' "${expected_files[@]}"
        expected_paths | while read -r path; do
            printf '%s\n' "${expected_files[@]}" | cut -d' ' -f2 | grep -qxF "$path" || echo "drwxr-xr-x $path"
        done
    } | LC_ALL=C sort -k2
}

# appstreamcli "$@" into $log. The one notice let pass is an AppStream older than 1.0 not
# knowing <developer> (Debian 12's 0.16), the element that 1.0 wants instead of the
# <developer_name> it reports as deprecated (Debian 13's 1.0).
appstream_valid() {
    local status=0 issues
    appstreamcli "$@" >"$log" 2>&1 || status=$?
    [ $status -ne 0 ] || return 0
    issues=$(grep -E '^ *[EWIP]: ' "$log" || true)
    if [ -n "$issues" ] && ! grep -qvE '^ *I: [^ ]+: unknown-tag developer$' <<<"$issues" &&
        dpkg --compare-versions "$(dpkg-query -W -f='${Version}' appstream)" lt 1.0; then
        echo "(AppStream $(dpkg-query -W -f='${Version}' appstream) predates <developer>: accepted)" >>"$log"
        return 0
    fi
    return $status
}

check_built() {
    [ -x "$build/src/app/tiempo" ] || fail "$build/src/app/tiempo is not built"
    local tool
    for tool in cpack dpkg-deb dpkg-shlibdeps file lintian appstreamcli desktop-file-validate man; do
        command -v "$tool" >/dev/null ||
            fail "$tool not found (see scripts/packages-test.txt: dpkg-shlibdeps is in dpkg-dev, man in man-db)"
    done

    rm -rf "$out"
    unpacked=$(mktemp -d)
    if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$log" 2>&1; then
        cat "$log" >&2
        fail "cpack could not build the package"
    fi
    local debs=("$out"/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ "${debs[0]}" = "$deb" ] ||
        fail "expected $(basename "$deb") alone in $out, found: ${debs[*]}"
    ok "built $deb"

    field() {
        dpkg-deb -f "$deb" "$1"
    }
    [ "$(field Package)" = tiempo ] || fail "Package is '$(field Package)'"
    [ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
    [ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
    [ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer is '$(field Maintainer)'"
    [ -n "$(field Description)" ] || fail "no Description"
    ok "Package tiempo, Version $version, Section utils, Maintainer $(field Maintainer)"

    # the packages that hold the libraries tiempo and its transport module load, named as
    # this release names them: Debian 13's 64-bit time transition renamed several
    # (libqt6core6t64, libcurl4t64); the module, loaded at run time, is among the files
    # dpkg-shlibdeps reads, so its libcurl is in Depends too
    local wanted=() entry so binary path holder
    for entry in tiempo:libQt6Core.so.6 tiempo:libQt6Gui.so.6 tiempo:libQt6Widgets.so.6 module:libcurl.so.4 \
        module:libz.so.1; do
        so=${entry#*:}
        binary=$build/src/app/tiempo
        [ "${entry%%:*}" = tiempo ] || binary=$module
        path=$(ldd "$binary" | awk -v so="$so" '$1 == so { print $3 }')
        [ -n "$path" ] || fail "$(basename "$binary") does not load $so"
        # with merged /usr, dpkg may list the file under the other of /lib and /usr/lib
        holder=$(dpkg-query -S "$path" "/usr$path" "${path#/usr}" 2>/dev/null | head -n1 | cut -d: -f1 || true)
        [ -n "$holder" ] || fail "no installed package holds $path ($so)"
        wanted+=("$holder")
    done
    local depends dep
    depends=$(field Depends)
    for dep in "${wanted[@]}" qt6-qpa-plugins ca-certificates; do
        grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
    done
    ok "Depends: $depends"
    # without it a Wayland session runs tiempo through XWayland
    [ "$(field Recommends)" = qt6-wayland ] || fail "Recommends is '$(field Recommends)', not qt6-wayland"
    ok "Recommends: qt6-wayland"
    # resolvable on this Debian: every package named is known to dpkg or apt
    for dep in $(sed -E 's/\([^)]*\)//g; s/[|,]/ /g' <<<"$depends"); do
        dpkg-query -W "$dep" >/dev/null 2>&1 || apt-cache show "$dep" >/dev/null 2>&1 ||
            fail "Depends names $dep, which neither dpkg nor apt knows"
    done
    ok "every dependency is a known Debian package"

    # what the package holds, as "mode /path", directories included
    local contents want
    contents=$(dpkg-deb -c "$deb" | awk '{ sub(/^\./, "", $6); sub(/\/$/, "", $6); if ($6 != "") print $1, $6 }' |
        LC_ALL=C sort -k2)
    want=$(expected_contents)
    [ "$contents" = "$want" ] ||
        fail "the package does not hold exactly the expected files and modes:"$'\n'"$(diff <(echo "$want") <(echo "$contents") || true)"
    ok "holds exactly: ${expected_files[*]#* }"

    dpkg-deb -x "$deb" "$unpacked"
    local desktop=$unpacked/usr/share/applications/org.example.tiempo.desktop
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects org.example.tiempo.desktop"
    grep -qx 'Exec=tiempo' "$desktop" || fail "desktop entry does not run tiempo"
    grep -qx 'Icon=tiempo' "$desktop" || fail "desktop entry does not name the icon tiempo"
    ok "desktop entry validates, runs tiempo, shows the icon tiempo"

    local metainfo=$unpacked/usr/share/metainfo/org.example.tiempo.metainfo.xml
    echo "package: appstreamcli validate --no-net --strict org.example.tiempo.metainfo.xml:"
    local status=0
    appstream_valid validate --no-net --strict "$metainfo" || status=$?
    sed 's/^/package:   /' "$log"
    [ $status -eq 0 ] || fail "appstreamcli rejects the AppStream metadata"
    # the whole tree: the launchable names a desktop entry that the package installs
    appstream_valid validate-tree --no-net --strict "$unpacked" ||
        { cat "$log" >&2; fail "appstreamcli validate-tree rejects the installed tree"; }
    grep -q "<release version=\"${version//./\\.}\"" "$metainfo" || fail "the AppStream metadata has no release $version"
    ok "AppStream metadata validates, its launchable is the package's desktop entry, release $version"

    local page=$unpacked/usr/share/man/man1/tiempo.1.gz
    MANWIDTH=80 man --warnings -l "$page" 2>"$log" >/dev/null || { cat "$log" >&2; fail "man cannot render tiempo.1"; }
    [ ! -s "$log" ] || { cat "$log" >&2; fail "man warns about tiempo.1"; }
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "tiempo $version" || fail "the manual page does not name version $version"
    ok "manual page renders without warnings"

    zcat "$unpacked/usr/share/doc/tiempo/changelog.gz" >"$log"
    [ "$(dpkg-parsechangelog -l "$log" -S Version)" = "$version" ] ||
        fail "the changelog's newest entry is not for $version"
    ok "changelog's newest entry is for $version"

    local missing
    missing=$(ldd "$unpacked/usr/bin/tiempo" | grep 'not found' || true)
    [ -z "$missing" ] || fail "the packaged binary misses libraries: $missing"
    ! readelf -S "$unpacked/usr/bin/tiempo" | grep -q '\.symtab' || fail "the packaged binary is not stripped"
    ok "packaged binary is stripped and finds its libraries"

    echo "package: lintian --fail-on error,warning --display-info $(basename "$deb"):"
    status=0
    lintian --fail-on error,warning --display-info "$deb" >"$log" 2>&1 || status=$?
    # lintian warns that it runs as root; that is how the test command runs
    grep -v '^running with root privileges is not recommended!$' "$log" | sed 's/^/package:   /' || true
    [ $status -eq 0 ] || fail "lintian reports errors or warnings (exit code $status)"
    ok "lintian reports no error and no warning"

    dpkg-deb -I "$deb" | sed 's/^/package:   /'
}

check_installed() {
    if [ "$(id -u)" -ne 0 ]; then
        # the test command runs as root and requires this check; a developer's ctest need
        # not, and there it is CTest's "skipped"
        [ "${TIEMPO_CHECKS_REQUIRED:-0}" != 1 ] || fail "--install needs root (apt-get install and purge)"
        echo "package: skipped: --install needs root (apt-get install and purge)"
        exit 77
    fi
    [ -f "$deb" ] || fail "$deb not found; build it first: bash tests/checks/check-package.sh $build"
    local status
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' tiempo 2>/dev/null || true)
    if [ -n "$status" ] && [ "$status" != "un " ]; then
        fail "a tiempo package is already on this machine (dpkg status '$status'); this check would" \
            "replace and then purge it, so it stops: remove it (apt-get purge tiempo) or skip this step"
    fi

    installed() {
        dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' | LC_ALL=C sort
    }
    export DEBIAN_FRONTEND=noninteractive

    # from here on the package comes off again however the checks end
    purge() {
        local status=$?
        trap - EXIT
        echo "package: apt-get purge -y tiempo${added:+ $added}"
        # shellcheck disable=SC2086  # one package name per word
        if ! apt-get purge -y -q -o DPkg::Lock::Timeout=300 tiempo $added >"$log" 2>&1; then
            cat "$log" >&2
            echo "package: FAILED: apt-get purge tiempo" >&2
            status=1
        fi
        after=$(installed)
        if [ "$after" != "$before" ]; then
            echo "package: FAILED: the installed packages differ from before the install:" >&2
            diff <(echo "$before") <(echo "$after") >&2 || true
            status=1
        elif [ -e /usr/bin/tiempo ] || [ -e /usr/share/doc/tiempo ]; then
            echo "package: FAILED: files of tiempo are left after the purge" >&2
            status=1
        else
            ok "purged; the installed packages are as before"
        fi
        rm -f "$log"
        exit $status
    }
    # globals: the trap reads them after this function has returned
    before=$(installed)
    added=
    trap purge EXIT
    # a stopped run leaves through the EXIT trap too
    trap 'exit 130' INT
    trap 'exit 143' TERM

    echo "package: apt-get install ./$(basename "$deb")"
    # apt fetches a local file as its unprivileged user, which cannot read every build
    # folder; a world-readable copy spares the notice about it
    local staging
    staging=$(mktemp -d)
    chmod 755 "$staging"
    cp "$deb" "$staging/"
    chmod 644 "$staging/$(basename "$deb")"
    if ! (cd "$staging" && apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 "./$(basename "$deb")") >"$log" 2>&1; then
        rm -rf "$staging"
        cat "$log" >&2
        fail "apt-get install ./$(basename "$deb")"
    fi
    rm -rf "$staging"
    # dependencies that apt had to bring in go again with the package
    added=$(LC_ALL=C comm -13 <(cut -d' ' -f1 <<<"$before" | LC_ALL=C sort) <(installed | cut -d' ' -f1 | LC_ALL=C sort) |
        grep -vx tiempo | tr '\n' ' ' || true)
    added=${added% }
    [ -z "$added" ] || echo "package: apt-get also installed: $added"
    [ "$(dpkg-query -W -f='${Version} ${db:Status-Abbrev}' tiempo)" = "$version ii " ] ||
        fail "dpkg does not show tiempo $version installed"
    ok "tiempo $version installed"

    local listed want
    listed=$(dpkg -L tiempo | grep -vx '/\.' | LC_ALL=C sort)
    want=$(expected_paths)
    [ "$listed" = "$want" ] ||
        fail "dpkg -L tiempo does not list exactly the expected files:"$'\n'"$(diff <(echo "$want") <(echo "$listed") || true)"
    ok "dpkg -L tiempo lists exactly the expected files and their folders"
    [ "$(man -w tiempo 2>/dev/null)" = /usr/share/man/man1/tiempo.1.gz ] || fail "man tiempo does not find the page"
    ok "man tiempo finds /usr/share/man/man1/tiempo.1.gz"

    bash "$root/tests/e2e/run-e2e.sh" --tiempo /usr/bin/tiempo --smoke --user-agent "tiempo/$version" \
        --data "$root/tests/data" --out "$build/tests/e2e/installed" ||
        fail "the installed /usr/bin/tiempo failed the end-to-end run"
    ok "the installed /usr/bin/tiempo opens its window, answers a press and exits 0"
}

if [ $install -eq 1 ]; then
    check_installed
else
    check_built
fi
