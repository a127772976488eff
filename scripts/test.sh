#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# The test command, in steps: install the build and test packages that are missing;
# install the sanitizer run-times of the release's clang; then the workflow presets,
# each of which configures, builds and runs its CTest tests: default (the release
# build: unit, GUI and end-to-end tests, format, package, Windows resources), asan
# (the same under AddressSanitizer and UndefinedBehaviorSanitizer, but for the format,
# package and Windows resources checks and the run.sh end-to-end run, and the
# benchmarks once, briefly), tsan (the tests labelled threads, which press or
# transfer, under ThreadSanitizer) and fuzz (the libFuzzer targets for a bounded
# time). Prints each step's time; a run stopped by a signal says so.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

step_name=
step_start=0
timings=()
stopped_by=
child=

finish_step() {
    [ -n "$step_name" ] && timings+=("$(printf '%5ds  %s' $((SECONDS - step_start)) "$step_name")")
    step_name=
}
report() {
    local status=$?
    local failed=$step_name
    finish_step
    echo "tiempo: step times:"
    printf 'tiempo: %s\n' "${timings[@]}"
    if [ -n "$stopped_by" ]; then
        echo "tiempo: STOPPED by $stopped_by in step \"$failed\"; the steps after it did not run" >&2
    elif [ $status -ne 0 ]; then
        echo "tiempo: FAILED in step \"$failed\" (exit code $status); the output above says why" >&2
    else
        echo "tiempo: all tests passed"
    fi
}
# A step runs as a session of its own, so that a signal stops all of it at once (a test
# may run in a process group of its own, as timeout does, but stays in the session);
# bash runs this trap as soon as the signal comes, since it only waits for the step.
stop() {
    stopped_by=$1
    [ -z "$child" ] || end_session "$child"
    exit "$2"
}
# SIGTERM to every process of that session (read from /proc: a minimal root has no pkill)
end_session() {
    local stat fields
    for stat in /proc/[0-9]*/stat; do
        fields=$(cat "$stat" 2>/dev/null) || continue
        # after the command name, which may hold blanks: state, parent, group, session
        read -r _ _ _ session _ <<<"${fields##*) }"
        if [ "$session" = "$1" ]; then
            fields=${stat#/proc/}
            kill -TERM "${fields%/stat}" 2>/dev/null || true
        fi
    done
}
trap report EXIT
trap 'stop SIGINT 130' INT
trap 'stop SIGTERM 143' TERM
trap 'stop SIGHUP 129' HUP

step() {
    step_name=$1
    shift
    echo "tiempo: == $step_name"
    step_start=$SECONDS
    setsid "$@" &
    child=$!
    wait "$child"
    child=
    finish_step
}

# the end-to-end check must not skip itself here: its tools are in packages-test.txt
export TIEMPO_E2E_REQUIRED=1

step "install packages" bash "$root/scripts/install-deps.sh" $(packages packages-build.txt packages-test.txt)
# libFuzzer and the sanitizer run-times come with the release's default clang's version
# (14 on Debian 12, 19 on Debian 13), in the package named after it
clang_major=$(clang -dumpversion | cut -d. -f1)
[[ "$clang_major" =~ ^[0-9]+$ ]] || { echo "tiempo: cannot tell the version of clang ($clang_major)" >&2; exit 1; }
step "install the sanitizer run-times of clang $clang_major" bash "$root/scripts/install-deps.sh" "libclang-rt-$clang_major-dev"

cd "$root"
for preset in default asan tsan fuzz; do
    step "workflow $preset" cmake --workflow --preset "$preset"
done
