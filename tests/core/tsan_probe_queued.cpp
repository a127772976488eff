// SPDX-License-Identifier: MIT

// A race on purpose, built only under ThreadSanitizer, like tsan_probe, but in a slot that
// Qt's event dispatch calls: a worker thread posts a queued call to an object of the main
// thread, and once the call has written a value, writes it too, with nothing ordering the
// two. The slot's write is in the report, under the frames of Qt that deliver the call, so
// the test passes only when the report shows them, and a suppression that names one of
// them makes it fail.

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
    // tells the worker that the slot has written; a relaxed flag orders nothing. (The other
    // way round, the worker writing first, Qt 6.8 ordered that write before the slot in
    // some runs, and the race went unreported.)
    std::atomic<bool> slotWrote{false};

    std::thread worker([&receiver, &value, &slotWrote] {
        QMetaObject::invokeMethod(
            &receiver,
            [&value, &slotWrote] {
                value = 2;
                slotWrote.store(true, std::memory_order_relaxed);
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
        while (!slotWrote.load(std::memory_order_relaxed))
            std::this_thread::yield();
        ++value;
    });

    const int status = QCoreApplication::exec();
    worker.join();
    std::printf("tsan_probe_queued: value %d\n", value);
    return status;
}
