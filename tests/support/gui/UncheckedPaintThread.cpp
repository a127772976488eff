// SPDX-License-Identifier: MIT

#include "UncheckedPaintThread.h"

#include <QtGlobal>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TIEMPO_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TIEMPO_TSAN 1
#endif

// Qt 6.6 and later run the raster engine's pieces on a pool of their own, which the tsan
// test preset turns off (QT_NO_GUI_THREADPOOL): there this leaves nothing unchecked.
#if defined(TIEMPO_TSAN) && QT_VERSION < QT_VERSION_CHECK(6, 6, 0)
#include <QThreadPool>

#include <functional>
#include <future>
#include <memory>

// ThreadSanitizer's own calls, from its run-time library; gcc ships no header declaring them
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

// Qt 6.4's raster engine splits a tall fill with a pattern or gradient (the results
// area's scroll bar) into pieces run on QThreadPool::globalInstance() and waits for them
// with a QSemaphore, which the checker cannot see; the pool thread's frames have no names
// in Debian's stripped libraries, so no suppression can name them. The pool keeps one
// thread that never expires, and that thread's accesses go unchecked. Nothing of ours
// runs on Qt's pool (tests/checks/own-threads.sh checks, and that only this part of this
// file names it); every other thread stays checked.

namespace {

// Runs step on the pool's one thread and waits for it.
void onPoolThread(const std::function<void()> &step)
{
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> done = ran->get_future();
    QThreadPool::globalInstance()->start([ran, step] {
        step();
        ran->set_value();
    });
    done.wait();
}

} // namespace

UncheckedPaintThread::UncheckedPaintThread()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1);
    onPoolThread(__tsan_ignore_thread_begin);
}

// the checker refuses a thread that ends while its accesses are ignored
UncheckedPaintThread::~UncheckedPaintThread()
{
    onPoolThread(__tsan_ignore_thread_end);
}
#else
UncheckedPaintThread::UncheckedPaintThread() = default;
UncheckedPaintThread::~UncheckedPaintThread() = default;
#endif
