#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# Installs what is missing, builds the libFuzzer targets (the release's default clang,
# AddressSanitizer and UndefinedBehaviorSanitizer) in build/fuzz and runs each one for a
# short bounded time on a scratch copy of its seeds in fuzz/corpus/<target>/. Fails when
# any target crashes, leaks, times out or runs out of memory; what it found is kept in
# build/fuzz/artifacts/.
#
#   bash scripts/fuzz.sh                  # every target, 20 s each
#   TIEMPO_FUZZ_SECONDS=600 bash scripts/fuzz.sh fuzz_replytable
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds=${TIEMPO_FUZZ_SECONDS:-20}
build_dir=$root/build/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in "$root"/fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

bash "$root/scripts/install-deps.sh" $(packages packages-build.txt) clang
# libFuzzer and the sanitizer run-times come with the release's default clang's version
# (14 on Debian 12, 19 on Debian 13), in the package named after it
clang_major=$(clang -dumpversion | cut -d. -f1)
[[ "$clang_major" =~ ^[0-9]+$ ]] || { echo "tiempo: cannot tell the version of clang ($clang_major)" >&2; exit 1; }
bash "$root/scripts/install-deps.sh" "libclang-rt-$clang_major-dev"

# the fuzz preset: clang++, -O1 for quick runs, a Debug build so that Qt's and our own
# assertions stay on
(cd "$root" && cmake --preset fuzz >/dev/null)
cmake --build "$build_dir" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/sanitizers/fuzz-lsan-suppressions.txt:print_suppressions=0
if [ -x "/usr/lib/llvm-$clang_major/bin/llvm-symbolizer" ]; then
    export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-$clang_major/bin/llvm-symbolizer
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=()
for target in "${targets[@]}"; do
    # new inputs go to the scratch copy, never into the repository
    corpus=$scratch/$target
    cp -r "$root/fuzz/corpus/$target" "$corpus"
    artifacts=$build_dir/artifacts/$target
    mkdir -p "$artifacts"
    log=$build_dir/$target.log
    dict=()
    [ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
    echo "tiempo: fuzzing $target for ${seconds}s"
    if "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=8192 -print_final_stats=1 "${dict[@]}" -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "tiempo: $target: ${runs:-?} inputs, no crash"
    else
        tail -n 60 "$log" >&2
        echo "tiempo: $target FAILED; input kept in $artifacts, whole log in $log" >&2
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "tiempo: fuzzing found faults in: ${failed[*]}" >&2
    exit 1
fi
echo "tiempo: fuzzing found nothing"
