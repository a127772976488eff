#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# What the ThreadSanitizer run leaves unchecked hides nothing of ours only while our code
# stays off Qt's thread pool and wait conditions: sanitizers/tsan-suppressions.txt mutes
# reports on destroyed QWaitConditions, and tests/support/gui/UncheckedPaintThread.cpp,
# the one file allowed to name the pool, leaves the pool's thread unchecked. So src/ and
# tests/ start their threads with std::thread and wait on the standard library's
# condition variables.
#
#     bash tests/core/own-threads.sh SOURCE_DIR
set -euo pipefail
root=$1
pattern='QThreadPool|QtConcurrent|QRunnable|QWaitCondition'
status=0
hits=$(grep -rnE "$pattern" "$root/src" "$root/tests" --include='*.cpp' --include='*.h' \
    --exclude=UncheckedPaintThread.cpp) || status=$?
if [ $status -eq 0 ]; then
    echo "$hits"
    echo "own-threads: FAILED: code of ours would use what the ThreadSanitizer run leaves unchecked" >&2
    exit 1
fi
# grep says 1 for no match; anything else is a failure to read
[ $status -eq 1 ] || exit 2
echo "own-threads: src/ and tests/ use neither Qt's thread pool nor QWaitCondition"
