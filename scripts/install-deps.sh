#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# Installs the Debian packages named on the command line that are not installed yet.
# Prints what it installs; says clearly which package failed instead of letting the
# build fail later with a stack of CMake errors.
set -euo pipefail

missing=()
for pkg in "$@"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "tiempo: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo=(sudo)
    else
        echo "tiempo: missing packages (${missing[*]}) and not root; run this as root" >&2
        exit 1
    fi
fi

export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# the package lists of a fresh machine are empty or stale
if ! "${sudo[@]}" apt-get update -q >"$log" 2>&1; then
    cat "$log" >&2
    echo "tiempo: apt-get update failed; cannot install ${missing[*]}" >&2
    exit 1
fi
if ! "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    for pkg in "${missing[@]}"; do
        apt-cache show "$pkg" >/dev/null 2>&1 || echo "tiempo: package $pkg is not available from the configured apt sources" >&2
    done
    echo "tiempo: could not install ${missing[*]}" >&2
    exit 1
fi
echo "tiempo: installed ${missing[*]}"
