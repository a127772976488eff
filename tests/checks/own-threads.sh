#!/usr/bin/env bash
# SPDX-License-Identifier: MIT

# What the ThreadSanitizer run leaves unchecked hides nothing of ours only while our code
# starts its threads with std::thread and waits on the standard library's condition
# variables: sanitizers/tsan-suppressions.txt mutes reports on destroyed QWaitConditions
# and the threads Qt starts end unseen by the checker. So src/ and tests/ name none of:
#   - Qt's thread pool and what runs on it: QThreadPool, QRunnable, QtConcurrent, and
#     QFuture with QPromise and QtFuture (a continuation may run on the pool, with
#     QtFuture::Launch::Async or inherited, and their waits are QWaitConditions);
#   - QWaitCondition;
#   - a QThread of ours: QThread::create or QThread::start, new QThread, a QThread object,
#     member or base class. QThread::currentThread() and the like (its loopLevel()), a
#     pointer or reference to a QThread and #include <QThread> stay allowed.
# tests/support/gui/UncheckedPaintThread.cpp, which leaves the pool's thread unchecked,
# may name the pool only where it is built for Qt before 6.6 (inside its
# "#if ... QT_VERSION < QT_VERSION_CHECK(6, 6, 0)"); from 6.6 on it does nothing.
#
#     bash tests/checks/own-threads.sh SOURCE_DIR
set -euo pipefail
root=$1
exception=tests/support/gui/UncheckedPaintThread.cpp
banned='\b(QThreadPool|QRunnable|QtConcurrent|QFuture\w*|QPromise|QtFuture|QWaitCondition)\b'
ourqthread='\bQThread\b(?!::(?!(create|start)\b)\w)(?!\s*[*&])'
include='^[^:]*:[0-9]+:\s*#\s*include\s*<(QtCore/)?QThread>\s*$'

# the lines of the exception's file outside its Qt-before-6.6 part, the others blanked
outside_old_qt() {
    awk '
        /^[ \t]*#[ \t]*if/ { depth++; if (!old && $0 ~ /QT_VERSION < QT_VERSION_CHECK\(6, 6, 0\)/) old = depth }
        /^[ \t]*#[ \t]*(else|elif)/ { if (old == depth) old = 0 }
        { print (old ? "" : $0) }
        /^[ \t]*#[ \t]*endif/ { if (old == depth) old = 0; depth-- }
    ' "$root/$exception"
}

# grep says 1 for no match; anything else is a failure to read
hits=$(grep -rnP "$banned|$ourqthread" "$root/src" "$root/tests" --include='*.cpp' --include='*.h' \
    --exclude="$(basename "$exception")") || [ $? -eq 1 ] || exit 2
more=$(outside_old_qt | grep -nHP --label="$root/$exception" "$banned|$ourqthread") || [ $? -eq 1 ] || exit 2
hits=$(printf '%s\n%s\n' "$hits" "$more" | grep -vP "$include" | grep -v '^$') || [ $? -eq 1 ] || exit 2
if [ -n "$hits" ]; then
    echo "$hits"
    echo "own-threads: FAILED: code of ours would start a thread other than std::thread or use" \
        "what the ThreadSanitizer run leaves unchecked" >&2
    exit 1
fi
echo "own-threads: src/ and tests/ start threads only with std::thread and use neither Qt's" \
    "thread pool, QFuture, QPromise nor QWaitCondition; $exception names the pool only for" \
    "Qt before 6.6"
