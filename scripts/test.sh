#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# Installs what is missing, checks the sources' format, builds tiempo and runs the whole
# test suite: the tests and the end-to-end check in a release build, again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the tests that press or transfer under
# ThreadSanitizer, the Debian package (checked, then installed with apt-get, started and
# purged), the Windows resources, and run.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

step_name=
step_start=0
timings=()
step() {
    finish_step
    step_name=$1
    step_start=$SECONDS
    echo "tiempo: == $step_name"
}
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
    if [ $status -ne 0 ]; then
        echo "tiempo: FAILED in step \"$failed\" (exit code $status); the output above says why" >&2
    else
        echo "tiempo: all tests passed"
    fi
}
trap report EXIT

# the end-to-end check must not skip itself here: its tools are in packages-test.txt
export TIEMPO_E2E_REQUIRED=1

step "install packages"
bash "$root/scripts/install-deps.sh" $(packages packages-build.txt packages-test.txt)

step "format (clang-format)"
bash "$root/scripts/check-format.sh"

step "build (default)"
build default
step "tests (default)"
(cd "$root" && ctest --preset default)

step "build (asan, benchmarks compiled too)"
build asan
step "tests (asan)"
(cd "$root" && ctest --preset asan)

step "build (tsan, the tests that press or transfer)"
build tsan
step "tests (tsan)"
(cd "$root" && ctest --preset tsan)

step "benchmarks (one short pass under the sanitizers; figures come from bench/README.md)"
# Google Benchmark 1.8 and later want a unit ("0.01s"); Debian 12's 1.7 takes the number alone
min_time=0.01
if dpkg --compare-versions "$(dpkg-query -W -f='${Version}' libbenchmark-dev)" ge 1.8; then
    min_time=0.01s
fi
QT_QPA_PLATFORM=offscreen "$root/build/asan/bench/bench_press" --benchmark_min_time=$min_time
# without the growth fit's 4 MB and 16 MB replies, which take a minute more under the sanitizers
"$root/build/asan/bench/bench_growth" --benchmark_min_time=$min_time --benchmark_filter='-Growth/(4194304|16777216)/'

step "fuzzing"
bash "$root/scripts/fuzz.sh"

step "Debian package"
bash "$root/scripts/check-package.sh" "$root/build/default"
step "Debian package installed with apt-get, started, purged"
bash "$root/scripts/check-package.sh" --install "$root/build/default"

step "Windows resources"
bash "$root/scripts/check-windows-resources.sh" "$root/build/default"

step "run.sh"
bash "$root/tests/e2e/run-e2e.sh" --run-sh "$root/scripts/run.sh" \
    --data "$root/tests/data" --out "$root/build/default/tests/e2e/out"
