// SPDX-License-Identifier: MIT

// A race on purpose, built only under ThreadSanitizer, like tsan_probe, but in a slot that
// Qt's event dispatch calls: a worker thread posts a queued call to an object of the main
// thread, then writes a value that the call also writes, with nothing ordering the two.
// Our slot runs under the frames of Qt that deliver the call, so the test passes only when
// the report shows the race under such a frame, and a suppression that names one of them
// makes it fail.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// notify is ours, as it is in the program's application object, so the frame of Qt that
// calls it shows in the report too
class ProbeApplication : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject *receiver, QEvent *event) override { return QCoreApplication::notify(receiver, event); }
};

} // namespace

int main(int argc, char *argv[])
{
    ProbeApplication app(argc, argv);
    QObject receiver;
    int value = 0;
    // tells the slot that the worker has written; a relaxed flag orders nothing, so the
    // slot's access always comes second and unordered, whatever the threads' timing
    std::atomic<bool> written{false};

    std::thread worker([&receiver, &value, &written] {
        QMetaObject::invokeMethod(
            &receiver,
            [&value, &written] {
                while (!written.load(std::memory_order_relaxed))
                    std::this_thread::yield();
                ++value;
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
        // after the post, so the queue's own locking does not order it before the slot
        value = 1;
        written.store(true, std::memory_order_relaxed);
    });

    const int status = QCoreApplication::exec();
    worker.join();
    std::printf("tsan_probe_queued: value %d\n", value);
    return status;
}
