#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# Checks tests/RunQtTestUnderEmulator.cmake, which runs the Windows tests under Wine, with
# an emulator that writes a log given to it: a run passes only when the log is there,
# ends with Qt Test's totals and skips only what the list allows.
#     bash tests/checks/check-emulator-runner.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# the "emulator": writes the "program" (a file) as the log named by -o <log>,txt and ends
# with the status in the file's first line
cat >"$work/emulator" <<'END'
#!/bin/sh
status=$(head -n1 "$1")
[ "$status" = nolog ] || tail -n +2 "$1" >"${3%,txt}"
[ "$status" = nolog ] && exit 0
exit "$status"
END
chmod +x "$work/emulator"
printf '# allowed\nA::allowed(row) a reason\n' >"$work/skips"

failures=0
# run <name> <expected: pass|fail> <status> <log lines...>
run() {
    local name=$1 expected=$2 status=$3 outcome=pass
    shift 3
    { echo "$status"; printf '%s\n' "$@"; } >"$work/program"
    cmake -DEMULATOR="$work/emulator" -DPROGRAM="$work/program" -DLOG="$work/log" -DTIMEOUT=30 \
        -DSKIPS="$work/skips" -P "$root/tests/RunQtTestUnderEmulator.cmake" >"$work/out" 2>&1 || outcome=fail
    if [ "$outcome" = "$expected" ]; then
        echo "emulator runner: ok: $name: $outcome"
    else
        echo "emulator runner: FAILED: $name: $outcome, not $expected" >&2
        cat "$work/out" >&2
        failures=$((failures + 1))
    fi
}
totals='Totals: 1 passed, 0 failed, 1 skipped, 0 blacklisted, 5ms'
run "a listed skip" pass 0 'PASS   : A::one()' 'SKIP   : A::allowed(row) a reason' '   Loc: [a.cpp(1)]' "$totals"
run "an unlisted skip" fail 0 'SKIP   : A::other() a reason' "$totals"
run "a listed skip for another reason" fail 0 'SKIP   : A::allowed(row) another reason' "$totals"
run "no log" fail nolog
run "no totals line" fail 0 'PASS   : A::one()'
run "a failure" fail 1 'FAIL!  : A::one() no' "$totals"
[ $failures -eq 0 ] || exit 1
echo "emulator runner: PASSED"
