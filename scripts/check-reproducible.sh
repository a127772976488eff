#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# Checks that what we ship is reproducible: clones this working tree's HEAD into two
# folders (their paths of different lengths), builds each artifact in both, the second
# build later than the first, in another time zone, under another umask and, where
# unshare can give it a UTS namespace of its own, another host name, and compares the
# two byte for byte. On a difference it runs diffoscope on the pair, keeps its report
# in build/reproducible/ and fails. Needs root to install what is missing
# (scripts/packages-reproducible.txt); not part of the test command: it builds the program
# twice, a few minutes each on 2 cores.
#
#     bash scripts/check-reproducible.sh
#
# The clones, their build logs and the reports are left in build/reproducible afterwards.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

work=$root/build/reproducible
started=$SECONDS
verdict=

report() {
    local status=$?
    echo "reproducible: $((SECONDS - started))s in all; clones, logs and reports in $work"
    if [ $status -eq 0 ] && [ "$verdict" = same ]; then
        echo "reproducible: PASSED"
    else
        [ $status -ne 0 ] || status=1
        echo "reproducible: FAILED: ${verdict:-exit code $status}" >&2
    fi
    exit $status
}
trap report EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    verdict=$*
    exit 1
}

bash "$root/scripts/install-deps.sh" $(packages packages-build.txt packages-reproducible.txt)

head=$(git -C "$root" rev-parse HEAD)
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
    echo "reproducible: note: the working tree has uncommitted changes; the check builds HEAD ($head) without them"
# the build takes its date from the commit; one given by the caller would hide whether it does
unset SOURCE_DATE_EPOCH

# Each artifact is a function artifact_<name> that builds it in the clone it is given,
# writing what the tools say to standard error (the clone's log), and prints the
# artifact's path. (Called where a failure is tested, so set -e does not hold in it.)

# The Debian package, built as the README builds it, but only the targets that the
# package installs: cpack builds nothing itself.
artifact_deb() {
    local dir=$1
    (cd "$dir" && cmake --preset default &&
        cmake --build --preset default --target tiempo tiempo-transport package_docs &&
        cpack --config build/default/CPackConfig.cmake -B build/default/package) >&2 || return 1
    local debs=("$dir"/build/default/package/*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        echo "reproducible: not one .deb in $dir/build/default/package: ${debs[*]}" >&2
        return 1
    fi
    echo "${debs[0]}"
}
artifacts=(deb)

# The Windows zip and installer, as scripts/build-windows.sh makes them (unsigned), from the
# libraries and Wine folder that its last run left in this checkout: the same files that
# that run's tiempo build used (build/windows-cross), copied into the clone.
artifact_zip() {
    local dir=$1
    mkdir -p "$dir/build/windows-cross" &&
        cp "$TIEMPO_WINDOWS_CROSS/prefixes.cmake" "$TIEMPO_WINDOWS_CROSS/wine-run" "$dir/build/windows-cross/" &&
        (cd "$dir" && cmake --preset windows -DTIEMPO_BUILD_TESTS=OFF \
            -DTIEMPO_WINDOWS_SYSTEM_DIR="$TIEMPO_WINDOWS_CROSS/wine/drive_c/windows/system32" &&
            cmake --build --preset windows --target tiempo tiempo-transport &&
            cpack --config build/windows/CPackConfig.cmake -G ZIP -B build/windows/package) >&2 || return 1
    ls "$dir"/build/windows/package/tiempo-*-windows-x86_64.zip
}
# (after artifact_zip, in the same clone)
artifact_installer() {
    local dir=$1
    (cd "$dir" && cpack --config build/windows/CPackConfig.cmake -G NSIS -B build/windows/package) >&2 || return 1
    ls "$dir"/build/windows/package/tiempo-*-windows-x86_64.exe
}
export TIEMPO_WINDOWS_CROSS=$root/build/windows-cross
if [ -f "$TIEMPO_WINDOWS_CROSS/prefixes.cmake" ] && [ -d "$TIEMPO_WINDOWS_CROSS/wine/drive_c/windows/system32" ]; then
    artifacts+=(zip installer)
    bash "$root/scripts/install-deps.sh" $(packages packages-windows.txt)
else
    echo "reproducible: note: the Windows zip and installer are not checked: run scripts/build-windows.sh first"
fi

rm -rf "$work"
mkdir -p "$work"

# build_artifact <artifact> <clone> [host name]: the artifact's function, under that host
# name in a UTS namespace of its own when one is given
build_artifact() {
    local artifact=$1 dir=$2 host=${3:-}
    if [ -z "$host" ]; then
        "artifact_$artifact" "$dir"
    else
        unshare --uts bash -c "$(declare -f "artifact_$artifact")"'
            hostname "$1" && "artifact_$2" "$3"' _ "$host" "$artifact" "$dir"
    fi
}

# build <clone> <umask> <time zone> [host name]: clones HEAD there and builds every
# artifact in it, with that umask (the clone's files too), time zone and host name; the
# paths go to <clone>.built
build() {
    local dir=$1 mask=$2 zone=$3 host=${4:-} artifact path step_start=$SECONDS
    echo "reproducible: building $head in $dir (umask $mask, TZ=$zone, host name ${host:-$(hostname)}; log in $dir.log)"
    : >"$dir.built"
    if ! (
        umask "$mask" && export TZ=$zone &&
            git clone --quiet --no-hardlinks "$root" "$dir" &&
            git -C "$dir" checkout --quiet --detach "$head" || exit 1
        for artifact in "${artifacts[@]}"; do
            path=$(build_artifact "$artifact" "$dir" "$host" 2>>"$dir.log") ||
                { tail -n 30 "$dir.log" >&2; exit 1; }
            echo "$artifact $path" >>"$dir.built"
        done
    ); then
        fail "the build in $dir (its log: $dir.log)"
    fi
    echo "reproducible: built in $((SECONDS - step_start))s"
}

first=$work/one
second=$work/the-second-clone
build "$first" 0022 UTC
# a later build: every file the clone and the build write gets another time
sleep 2
other_host=
if unshare --uts true 2>/dev/null; then
    other_host=$(hostname)-second
else
    echo "reproducible: note: unshare cannot make a UTS namespace here; both builds run under the host name $(hostname)"
fi
build "$second" 0077 Pacific/Kiritimati "$other_host"

different=()
for artifact in "${artifacts[@]}"; do
    a=$(awk -v n="$artifact" '$1 == n { print $2 }' "$first.built")
    b=$(awk -v n="$artifact" '$1 == n { print $2 }' "$second.built")
    if cmp -s "$a" "$b"; then
        echo "reproducible: $artifact: identical: $(basename "$a") $(sha256sum <"$a" | cut -d' ' -f1)"
        continue
    fi
    different+=("$artifact")
    echo "reproducible: $artifact: the two builds differ:"
    sha256sum "$a" "$b" | sed 's/^/reproducible:   /'
    out=$work/$artifact.diffoscope.txt
    echo "reproducible: diffoscope $a $b (the whole report: $out)"
    status=0
    diffoscope --text "$out" --max-text-report-size 2000000 "$a" "$b" >/dev/null 2>&1 || status=$?
    # 1: differences found, anything else: diffoscope itself failed
    [ $status -eq 1 ] || echo "reproducible: diffoscope ended with exit code $status" >&2
    head -n 200 "$out" || true
done
[ ${#different[@]} -eq 0 ] || fail "differences in: ${different[*]}"
verdict=same
