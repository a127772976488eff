// SPDX-License-Identifier: MIT

// A race on purpose, built only under ThreadSanitizer: a worker thread appends to a
// QByteArray while the main thread reads its bytes with no lock. The copy that writes the
// bytes runs inside Qt Core, so the report shows that our data is checked there too; the
// test passes only when ThreadSanitizer prints the race, and a suppression that mutes
// what Qt's libraries do with our data makes it fail.

#include <QByteArray>

#include <cstdio>
#include <latch>
#include <thread>

namespace {

constexpr int chunks = 1000;
constexpr qsizetype chunkSize = 64;

} // namespace

int main()
{
    // one block for every chunk, so the worker never moves the bytes the main thread reads,
    // zeroed first so that whatever the main thread reads has a value
    QByteArray bytes(chunks * chunkSize, '\0');
    bytes.resize(0);
    const QByteArray chunk(chunkSize, 'x');
    const char *data = bytes.constData();
    // both threads begin their loops together; nothing orders the loops themselves
    std::latch start(2);

    std::thread worker([&bytes, &chunk, &start] {
        start.arrive_and_wait();
        for (int i = 0; i < chunks; ++i)
            bytes.append(chunk.constData(), chunk.size());
    });

    start.arrive_and_wait();
    // every chunk's first byte, read once: whichever thread comes second at a byte meets
    // the other's unordered access, so the race is seen whatever the threads' timing
    long sum = 0;
    for (int i = 0; i < chunks; ++i)
        sum += static_cast<unsigned char>(data[i * chunkSize]);
    worker.join();

    std::printf("tsan_probe: %d chunks appended, read sum %ld\n", chunks, sum);
    return 0;
}
