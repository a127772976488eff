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
# set once the last step has completed: the only way the report says the tests passed
passed=0
# the setsid that waits for the running step; the session the step runs in, and the file
# in which the step writes that session's id
child=
step_session=
session_file=

finish_step() {
    [ -n "$step_name" ] && timings+=("$(printf '%5ds  %s' $((SECONDS - step_start)) "$step_name")")
    step_name=
}
report() {
    local status=$?
    local failed=$step_name where
    # the report runs to its end: neither a broken pipe nor a second signal cuts it short
    set +e
    trap '' "${ending_signals[@]}"
    [ -z "$child" ] || end_step
    [ -z "$session_file" ] || rm -f "$session_file"
    finish_step
    echo "tiempo: step times:"
    printf 'tiempo: %s\n' "${timings[@]}"
    where="in step \"$failed\""
    [ -n "$failed" ] || where="between steps"
    if [ -n "$stopped_by" ]; then
        echo "tiempo: STOPPED by $stopped_by $where; the steps after it did not run" >&2
    elif [ $passed -eq 1 ]; then
        echo "tiempo: all tests passed"
    else
        [ $status -ne 0 ] || status=1
        echo "tiempo: FAILED $where (exit code $status); the output above says why" >&2
        exit $status
    fi
}
# A step runs as a session of its own, so that a signal stops all of it at once (a test
# may run in a process group of its own, as timeout does, but stays in the session);
# bash runs the trap as soon as the signal comes, since it only waits for the step.
stop() {
    stopped_by=SIG$1
    exit $((128 + $(kill -l "$1")))
}
# "pid state parent session" of every process (read from /proc: a minimal root has no ps)
processes() {
    local stat line fields
    for stat in /proc/[0-9]*/stat; do
        read -r line 2>/dev/null <"$stat" || continue
        # after the command name, which may hold blanks: state, parent, group, session
        # shellcheck disable=SC2206  # numbers and a state letter, split at the blanks
        fields=(${line##*) })
        stat=${stat#/proc/}
        echo "${stat%/stat} ${fields[0]} ${fields[1]} ${fields[3]}"
    done
}
# The step's processes: those of its session, the setsid that waits for it and that
# setsid's child, which leads the session (found so also before it has written down the
# session's id); a zombie is gone already.
step_processes() {
    local pid state parent session
    processes | while read -r pid state parent session; do
        [ "$state" != Z ] || continue
        if [ "$session" = "$step_session" ] || [ "$pid" = "$child" ] || [ "$parent" = "$child" ]; then
            echo "$pid"
        fi
    done
}
# SIGTERM to the step's processes, SIGKILL to what is left of them after 5 s
end_step() {
    local signal pids i
    # empty if the step's first process has not yet written it
    read -r step_session 2>/dev/null <"$session_file" || true
    for signal in TERM KILL; do
        for i in {1..50}; do
            pids=$(step_processes)
            [ -n "$pids" ] || return 0
            # shellcheck disable=SC2086  # one process id per word
            [ $i -ne 1 ] || kill -s $signal $pids 2>/dev/null
            sleep 0.1
        done
    done
}
# Every signal whose default action ends the script (all but those that cannot be caught,
# that stop or continue it or that it ignores, and the two glibc keeps for itself) stops
# the run: the report then says so, whatever the status of the last command was.
ending_signals=()
for signal in $(compgen -A signal); do
    case $signal in
    SIG*) ;;
    *) continue ;; # EXIT, DEBUG, ERR, RETURN
    esac
    case ${signal#SIG} in
    KILL | STOP | TSTP | TTIN | TTOU | CONT | CHLD | URG | WINCH | JUNK*) ;;
    *) ending_signals+=("${signal#SIG}") ;;
    esac
done
trap report EXIT
for signal in "${ending_signals[@]}"; do
    # shellcheck disable=SC2064  # the signal's name, now
    trap "stop $signal" "$signal"
done
session_file=$(mktemp)

step() {
    step_name=$1
    shift
    echo "tiempo: == $step_name"
    step_start=$SECONDS
    # setsid forks (always: under job control a background job leads a process group, which
    # setsid would otherwise fork from and leave) and, with --wait, exits with the command's
    # status; the session's first process writes down its id, the session's, for end_step
    : >"$session_file"
    setsid --fork --wait bash -c 'echo $$ >"$0" && exec "$@"' "$session_file" "$@" &
    child=$!
    wait "$child"
    child=
    finish_step
}

# no check may skip itself here: the end-to-end check's tools are in packages-test.txt, and
# the package check's install needs root, which the install step needs too
export TIEMPO_CHECKS_REQUIRED=1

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
passed=1
