#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# The program started with libcurl's set-up failing: it must say so on standard error,
# in one line naming libcurl's own text, and exit with code 1 before any window.
# Usage: setup-failure.sh <tiempo> <library that makes curl_global_init fail>
set -uo pipefail
tiempo=$1
failing=$2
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
"tiempo: cannot set up libcurl: (2) "*) echo "ok: $stderr" ;;
*) echo "standard error was: $stderr" >&2; exit 1 ;;
esac
