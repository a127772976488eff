#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# Runs the test command as a new user of a Debian release would: makes a clean minimal
# root of that release (debootstrap --variant=minbase), clones this working tree's HEAD
# into it and runs `CI=true bash .ci/run` there in a chroot, then prints the test
# command's step times and the result. Needs root; installs debootstrap and git when they
# are missing. Not part of the test command: it takes about 15 minutes a release.
#
#     bash scripts/check-release.sh <release> [mirror]       e.g. trixie, bookworm
#
# The mirror defaults to the first Debian archive in this machine's apt sources. The root
# is made afresh in build/release-<release> and left there afterwards (its
# build/release-<release>.log holds the whole output); nothing outside it is changed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

fail() {
    echo "release check: FAILED: $*" >&2
    exit 1
}

release=${1:-}
[[ "$release" =~ ^[a-z]+$ ]] || fail "usage: bash scripts/check-release.sh <release> [mirror], e.g. trixie"
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, mount, chroot)"

# the first archive that apt on this machine fetches from, security updates aside
host_mirror() {
    {
        shopt -s nullglob
        local file
        for file in /etc/apt/sources.list.d/*.sources; do
            awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }' "$file"
        done
        for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            if [ -f "$file" ]; then
                awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }' "$file"
            fi
        done
    } | { grep -v -- '-security' || true; } | head -n1
}
mirror=${2:-$(host_mirror)}
[ -n "$mirror" ] || fail "no Debian archive in this machine's apt sources; give one: bash scripts/check-release.sh $release <mirror>"

bash "$root/scripts/install-deps.sh" debootstrap git debian-archive-keyring
[ -f "/usr/share/debootstrap/scripts/$release" ] ||
    fail "this debootstrap does not know the release '$release' (see /usr/share/debootstrap/scripts)"
head=$(git -C "$root" rev-parse HEAD)
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
    echo "release check: note: the working tree has uncommitted changes; the check runs HEAD ($head) without them"

target=$root/build/release-$release
log=$target.log
started=$SECONDS

mounted() {
    awk -v t="$target" '$2 == t || index($2, t "/") == 1 { print $2 }' /proc/self/mounts | sort -r
}
# ends whatever still runs inside the root, then takes its mounts off, deepest first
release_root() {
    local pid point
    for pid in /proc/[0-9]*; do
        if [ "$(readlink "$pid/root" 2>/dev/null)" = "$target" ]; then
            kill -KILL "${pid#/proc/}" 2>/dev/null || true
        fi
    done
    for point in $(mounted); do
        umount "$point" 2>/dev/null || umount -l "$point" || true
    done
}
report() {
    local status=$?
    release_root
    echo "release check: $release: $((SECONDS - started))s in all; log in $log"
    if [ $status -eq 0 ]; then
        echo "release check: $release: PASSED"
    else
        echo "release check: $release: FAILED (exit code $status)" >&2
    fi
}
trap report EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# a run that was killed may have left its mounts
release_root
[ -z "$(mounted)" ] || fail "something is still mounted under $target: $(mounted | tr '\n' ' ')"
rm -rf "$target"
mkdir -p "$target"
: >"$log"

echo "release check: debootstrap --variant=minbase $release from $mirror into $target"
step_start=$SECONDS
debootstrap --variant=minbase "$release" "$target" "$mirror" >>"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; fail "debootstrap $release"; }
debootstrap_seconds=$((SECONDS - step_start))

# the kernel's file systems and a private /dev/shm, as a booted machine has them
mount -t proc proc "$target/proc"
mount -t sysfs sysfs "$target/sys"
mount --bind /dev "$target/dev"
mount --bind /dev/pts "$target/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$target/dev/shm"
cp -L /etc/resolv.conf "$target/etc/resolv.conf"

echo "release check: cloning $head into /root/tiempo"
git clone --quiet --no-hardlinks "$root" "$target/root/tiempo"
git -C "$target/root/tiempo" checkout --quiet --detach "$head"

echo "release check: CI=true bash .ci/run in the $release root (output in $log)"
status=0
# in the background: bash runs a trap only once the foreground command has ended, and a
# stopped check should stop what runs in the root at once
env -i HOME=/root TERM=dumb LANG=C.UTF-8 CI=true \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    chroot "$target" /bin/bash -c 'cd /root/tiempo && bash .ci/run' >>"$log" 2>&1 &
wait $! || status=$?

echo "release check: $release: debootstrap ${debootstrap_seconds}s; the test command's own report:"
sed -n '/^tiempo: step times:$/,$p' "$log" | grep '^tiempo: ' || tail -n 40 "$log"
[ $status -eq 0 ] || { tail -n 60 "$log" | grep -v '^tiempo: ' >&2 || true; fail "the test command failed in $release (exit code $status)"; }
