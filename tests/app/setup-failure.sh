#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# The program started with libcurl's set-up failing: it must say so on standard error,
# in one line naming libcurl's own text, and exit with code 1 before any window; the
# manual page's EXIT STATUS quotes that line's beginning.
# Usage: setup-failure.sh <tiempo> <library that makes curl_global_init fail> <tiempo.1.in>
set -uo pipefail
tiempo=$1
failing=$2
manual=$3
# a sanitizer build insists on its runtime coming first; the preloaded library does not care
# (a program that does not stop at the failure would run on: the time limit ends it)
stderr=$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" LD_PRELOAD="$failing" \
    QT_QPA_PLATFORM=offscreen timeout 20 "$tiempo" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 1 ]; then
    echo "exit code $status, expected 1; standard error: $stderr" >&2
    exit 1
fi
case "$stderr" in
"tiempo: cannot set up libcurl: (2) "*) ;;
*) echo "standard error was: $stderr" >&2; exit 1 ;;
esac
if ! sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$manual" | grep -qF "${stderr%%: (2) *}:"; then
    echo "the EXIT STATUS of $manual does not quote \"${stderr%%: (2) *}:\"" >&2
    exit 1
fi
echo "ok: $stderr"
