// SPDX-License-Identifier: MIT

#include "Cancellation.h"
#include "EAbort.h"
#include "HttpHelpers.h"
#include "HttpReply.h"
#include "ReplyDecoder.h"
#include "TestHelpers.h"

#include <QTest>

#include <curl/curl.h>
#include <optional>

#ifdef Q_OS_LINUX
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// A body whose bytes past its first four kilobytes sit on pages closed to reading. The
// decoder's first read there abandons and opens that page; a read past it (the decoder
// going on after the cancellation) is noted and opens the rest. So the cancellation comes
// part-way through the body however fast the decoder runs.
class AbandonPastFirstPage
{
public:
    // Copies the body so that its first 4096 bytes end exactly where the closed pages begin, then
    // installs the handler. The body must be longer than 4096 bytes, or no closed page holds any
    // of it and nothing is ever abandoned.
    AbandonPastFirstPage(const QByteArray &bytes, Cancellation &cancellation)
        : m_cancellation(cancellation)
        , m_page(::sysconf(_SC_PAGESIZE))
        , m_size(bytes.size())
    {
        const qsizetype open = 4096; // a page of the smallest size, whatever this system's is
        // One readable page, plus the rest of the body rounded up to whole pages. With 4096-byte
        // pages, 10000 bytes leave 5904, which take 2 pages, so the length is 12288; with
        // 16384-byte pages they take 1, so it is 32768.
        m_length = m_page + (m_size - open + m_page - 1) / m_page * m_page;
        m_pages = static_cast<char *>(
            ::mmap(nullptr, size_t(m_length), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // Pushes the body up against the end of the first page: by 0 bytes when pages are 4096
        // long, by 12288 when they are 16384.
        m_data = m_pages + m_page - open;
        // The copy has to come before the pages are closed, as PROT_NONE refuses writes as well as
        // reads.
        std::memcpy(m_data, bytes.constData(), size_t(m_size));
        ::mprotect(m_pages + m_page, size_t(m_length - m_page), PROT_NONE);

        // Set before the handler is installed, so that a fault finds its trap from the start.
        s_armed = this;
        struct sigaction action = {};
        action.sa_sigaction = &AbandonPastFirstPage::Handle;
        // SA_SIGINFO selects the three-argument handler, which is how Handle gets the address that
        // faulted.
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGSEGV, &action, &s_previous);
    }

    // Puts the earlier handler back before letting go of the trap and its pages. Arrays from
    // Bytes() point into those pages, so they must not be read after this.
    ~AbandonPastFirstPage()
    {
        ::sigaction(SIGSEGV, &s_previous, nullptr);
        s_armed = nullptr;
        ::munmap(m_pages, size_t(m_length));
    }

    // A copy would unmap the same pages a second time, and s_armed would still point at the first
    // object.
    AbandonPastFirstPage(const AbandonPastFirstPage &) = delete;
    AbandonPastFirstPage &operator=(const AbandonPastFirstPage &) = delete;

    // the body, read where it lies
    QByteArray Bytes() const { return QByteArray::fromRawData(m_data, m_size); }
    // True once the body was read past its first 4096 bytes, which is also when the cancellation
    // was made.
    bool Abandoned() const { return m_faults > 0; }
    // Takes a second fault, so it can turn true only for a body that reaches beyond the first
    // closed page.
    bool ReadOnAfterwards() const { return m_faults > 1; }

private:
    // Runs on the thread that made the faulting read. When it returns, the same read is tried
    // again, so the page must be open by then or the fault would come straight back. A signal
    // handler has to be a plain function, hence the trap is found through s_armed.
    static void Handle(int, siginfo_t *info, void *)
    {
        AbandonPastFirstPage *trap = s_armed;
        const auto *at = static_cast<const char *>(info->si_addr);
        // Takes faults inside the closed range, and two of them at most; after the second the
        // whole range is readable, so a further fault has another cause.
        if (!trap || trap->m_faults > 1 || at < trap->m_pages + trap->m_page || at >= trap->m_pages + trap->m_length) {
            // not this trap's: the access is made again, for whoever handled it before
            ::sigaction(SIGSEGV, &s_previous, nullptr);
            return;
        }
        // With 4096-byte pages and a length of 20480, the first fault opens 4096 to 8192 and the
        // second 8192 to 20480. The first opens the first closed page wherever the read fell,
        // which suits a decoder that reads from front to back.
        char *const closed = trap->m_pages + (trap->m_faults == 0 ? trap->m_page : 2 * trap->m_page);
        // Both ends depend on the fault count, so they are worked out before it goes up below.
        const char *const opened = trap->m_faults == 0 ? closed + trap->m_page : trap->m_pages + trap->m_length;
        // Cancel stores a flag and takes a lock that nothing holds while the decoder runs
        if (trap->m_faults++ == 0)
            trap->m_cancellation.Cancel();
        ::mprotect(closed, size_t(opened - closed), PROT_READ);
    }

    // A single slot, so one trap at a time: a second would replace this one and save Handle itself
    // as the previous handler.
    static inline AbandonPastFirstPage *s_armed = nullptr;
    static inline struct sigaction s_previous = {};

    // Held by reference and used from the signal handler, so it must outlive the trap.
    Cancellation &m_cancellation;
    const qsizetype m_page;
    const qsizetype m_size;
    // The whole mapping, first page included; the range check, the protection and the unmapping
    // all rely on it.
    qsizetype m_length = 0;
    char *m_pages = nullptr;
    char *m_data = nullptr;
    // Goes from 0 to 1 at the cancellation and to 2 if reading went on, and stops there because
    // Handle turns later faults away.
    int m_faults = 0;
};
#endif

// Joins the given number of copies; zero gives an empty array. The overload below does the same
// for text, so a long row can build its bytes and its expected text alike.
QByteArray repeated(const QByteArray &bytes, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += bytes;
    return out;
}

QString repeated(const QString &text, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

} // namespace

// Inflating a reply body: bounded by the body limit whatever the stream claims, and
// stopped between pieces once the exchange is abandoned. Decoding it: each charset
// reads the same on every platform, whichever decoder the platform has for it.
class tst_ReplyDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a charset, a fallback, the raw bytes and the text they must decode to. The
    // bytes are mostly ones that other charsets read differently, so a mix-up of decoders shows in
    // the text.
    void decodesCharsets_data()
    {
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");

        // An empty name, used for a charset or a fallback that the reply does not give.
        const QString none;
        const QString utf8 = QStringLiteral("utf-8");
        // Shared by several Cyrillic rows, each with bytes of its own: the first letter is 0xCF in
        // windows-1251, 0xBF in iso-8859-5, 0xF0 in koi8-r and 0x8F in ibm866.
        const QString privet = QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442");
        const QString nihon = QStringLiteral("\u65E5\u672C");
        const QString zhongwen = QStringLiteral("\u4E2D\u6587");

        // the single-byte charsets of Windows and ISO
        QTest::newRow("windows-1250") << "windows-1250" << none << QByteArray("\x8A") << QStringLiteral("\u0160");
        QTest::newRow("windows-1251") << "windows-1251" << none << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2") << privet;
        // 0x80 is the euro sign here but a control character in iso-8859-1, so this row tells the
        // two apart.
        QTest::newRow("windows-1252") << "windows-1252" << none << QByteArray("\x80 5") << QStringLiteral("\u20AC 5");
        QTest::newRow("windows-1253") << "windows-1253" << none << QByteArray("\xE1") << QStringLiteral("\u03B1");
        QTest::newRow("windows-1254") << "windows-1254" << none << QByteArray("\xF0") << QStringLiteral("\u011F");
        QTest::newRow("windows-1255") << "windows-1255" << none << QByteArray("\xE0") << QStringLiteral("\u05D0");
        QTest::newRow("windows-1256") << "windows-1256" << none << QByteArray("\xC7") << QStringLiteral("\u0627");
        QTest::newRow("windows-1257") << "windows-1257" << none << QByteArray("\xE8") << QStringLiteral("\u010D");
        QTest::newRow("windows-1258") << "windows-1258" << none << QByteArray("\xF5") << QStringLiteral("\u01A1");
        QTest::newRow("windows-874") << "windows-874" << none << QByteArray("\xA1") << QStringLiteral("\u0E01");
        QTest::newRow("iso-8859-1") << "iso-8859-1" << none << QByteArray("\xE9") << QStringLiteral("\u00E9");
        QTest::newRow("iso-8859-2") << "iso-8859-2" << none << QByteArray("\xA1\xB3") << QStringLiteral("\u0104\u0142");
        QTest::newRow("iso-8859-3") << "iso-8859-3" << none << QByteArray("\xA1") << QStringLiteral("\u0126");
        QTest::newRow("iso-8859-4") << "iso-8859-4" << none << QByteArray("\xA1") << QStringLiteral("\u0104");
        QTest::newRow("iso-8859-5") << "iso-8859-5" << none << QByteArray("\xBF\xE0\xD8\xD2\xD5\xE2") << privet;
        QTest::newRow("iso-8859-6") << "iso-8859-6" << none << QByteArray("\xC7") << QStringLiteral("\u0627");
        QTest::newRow("iso-8859-7") << "iso-8859-7" << none << QByteArray("\xE1") << QStringLiteral("\u03B1");
        QTest::newRow("iso-8859-8") << "iso-8859-8" << none << QByteArray("\xE0") << QStringLiteral("\u05D0");
        QTest::newRow("iso-8859-8-i") << "iso-8859-8-i" << none << QByteArray("\xE0") << QStringLiteral("\u05D0");
        QTest::newRow("iso-8859-9") << "iso-8859-9" << none << QByteArray("\xFD") << QStringLiteral("\u0131");
        QTest::newRow("iso-8859-13") << "iso-8859-13" << none << QByteArray("\xE8") << QStringLiteral("\u010D");
        QTest::newRow("iso-8859-15") << "iso-8859-15" << none << QByteArray("\xA4") << QStringLiteral("\u20AC");
        // Cyrillic, Mac and ASCII
        QTest::newRow("koi8-r") << "koi8-r" << none << QByteArray("\xF0\xD2\xC9\xD7\xC5\xD4") << privet;
        // These two bytes are Ukrainian letters in koi8-u and box-drawing characters in koi8-r.
        QTest::newRow("koi8-u") << "koi8-u" << none << QByteArray("\xAD\xBD") << QStringLiteral("\u0491\u0490");
        QTest::newRow("ibm866") << "ibm866" << none << QByteArray("\x8F\xE0\xA8\xA2\xA5\xE2") << privet;
        QTest::newRow("macintosh") << "macintosh" << none << QByteArray("\x80\xA5") << QStringLiteral("\u00C4\u2022");
        QTest::newRow("us-ascii") << "us-ascii" << none << QByteArray("plain") << QStringLiteral("plain");
        // East Asian charsets of one and two bytes a character
        QTest::newRow("shift_jis") << "shift_jis" << none << QByteArray("\x93\xFA\x96\x7B") << nihon;
        // 0x7B alone would be an ASCII brace; after 0x96 it has to be taken as the second half of
        // a character.
        QTest::newRow("shift_jis among ASCII")
            << "shift_jis" << none << QByteArray("a\x93\xFA b\x96\x7B") << QStringLiteral("a\u65E5 b\u672C");
        QTest::newRow("euc-jp") << "euc-jp" << none << QByteArray("\xC6\xFC\xCB\xDC") << nihon;
        QTest::newRow("gb2312") << "gb2312" << none << QByteArray("\xD6\xD0\xCE\xC4") << zhongwen;
        // A pair outside gb2312, whose bytes both start at 0xA1, so gbk needs its wider table
        // here.
        QTest::newRow("gbk") << "gbk" << none << QByteArray("\x81\x40") << QStringLiteral("\u4E02");
        QTest::newRow("big5") << "big5" << none << QByteArray("\xA4\xA4\xA4\xE5") << zhongwen;
        QTest::newRow("euc-kr") << "euc-kr" << none << QByteArray("\xC7\xD1\xB1\xB9") << QStringLiteral("\uD55C\uAD6D");
        // other spellings of the names
        QTest::newRow("CP1252") << "CP1252" << none << QByteArray("\x80") << QStringLiteral("\u20AC");
        QTest::newRow("Windows-1252") << "Windows-1252" << none << QByteArray("\x80") << QStringLiteral("\u20AC");
        QTest::newRow("ISO-8859-15") << "ISO-8859-15" << none << QByteArray("\xA4") << QStringLiteral("\u20AC");
        QTest::newRow("KOI8-R") << "KOI8-R" << none << QByteArray("\xF0\xD2\xC9\xD7\xC5\xD4") << privet;
        QTest::newRow("Shift_JIS") << "Shift_JIS" << none << QByteArray("\x93\xFA\x96\x7B") << nihon;
        QTest::newRow("latin2") << "latin2" << none << QByteArray("\xA1") << QStringLiteral("\u0104");
        QTest::newRow("latin1") << "latin1" << none << QByteArray("\xE9") << QStringLiteral("\u00E9");
        QTest::newRow("cp866") << "cp866" << none << QByteArray("\x8F\xE0\xA8\xA2\xA5\xE2") << privet;
        QTest::newRow("EUC-KR") << "EUC-KR" << none << QByteArray("\xC7\xD1\xB1\xB9") << QStringLiteral("\uD55C\uAD6D");
        // a byte that is no character reads as U+FFFD, the bytes after it as themselves
        QTest::newRow("us-ascii above 0x7F") << "us-ascii" << none << QByteArray("a\xE9") << QStringLiteral("a\uFFFD");
        QTest::newRow("windows-1255 unassigned")
            << "windows-1255" << none << QByteArray("\xD9") << QStringLiteral("\uFFFD");
        QTest::newRow("iso-8859-7 unassigned")
            << "iso-8859-7" << none << QByteArray("a\xAE b") << QStringLiteral("a\uFFFD b");
        // The blank cannot complete the character 0xA4 began, and it must survive: two bytes in,
        // two characters out.
        QTest::newRow("big5 first byte before a blank")
            << "big5" << none << QByteArray("\xA4 ") << QStringLiteral("\uFFFD ");
        // The bad byte must neither drop nor shift its neighbours: 1000 + 1 + 1001 bytes give 2002
        // characters.
        QTest::newRow("long windows-1255 with an unassigned byte")
            << "windows-1255" << none << QByteArray(1000, 'a') + "\xD9" + QByteArray(1001, 'b')
            << QString(1000, u'a') + QStringLiteral("\uFFFD") + QString(1001, u'b');
        // The first 1332 bytes give 666 characters, the broken pair gives 2 and the last 668 bytes
        // give 334. Pairing has to start afresh after the blank, or the whole tail would read
        // wrongly.
        QTest::newRow("long big5 with a broken character")
            << "big5" << none
            << repeated(QByteArray("\xA4\xA4\xA4\xE5"), 333) + "\xA4 " + repeated(QByteArray("\xA4\xE5"), 334)
            << repeated(zhongwen, 333) + QStringLiteral("\uFFFD ") + repeated(QStringLiteral("\u6587"), 334);
        // Qt's own decoders
        QTest::newRow("utf-8") << "utf-8" << none << QByteArray("Le\xC3\xB3n") << QStringLiteral("Le\u00F3n");
        // The lone first byte of a two-byte character must come out as U+FFFD, not be silently
        // held back for more input.
        QTest::newRow("utf-8 cut short at the end")
            << "utf-8" << none << QByteArray("Le\xC3") << QStringLiteral("Le\uFFFD");
        QTest::newRow("utf-8 byte order mark")
            << "utf-8" << none << QByteArray("\xEF\xBB\xBFLe") << QStringLiteral("Le");
        // The mark says little-endian and is left out of the text. The length of 6 is spelled out
        // because the bytes contain zeros, at which a plain C string would end.
        QTest::newRow("utf-16 byte order mark")
            << "utf-16" << none << QByteArray("\xFF\xFEL\0e\0", 6) << QStringLiteral("Le");
        QTest::newRow("utf-16be") << "utf-16be" << none << QByteArray("\0L\0e", 4) << QStringLiteral("Le");
        // names nobody knows
        QTest::newRow("unknown charset, the fallback")
            << "x-no-such"
            << "windows-1252" << QByteArray("\x80") << QStringLiteral("\u20AC");
        QTest::newRow("unknown charset, utf-8 fallback")
            << "x-no-such" << utf8 << QByteArray("Le\xC3\xB3n") << QStringLiteral("Le\u00F3n");
        // With neither name known the bytes are read as UTF-8, as they are when neither is given.
        QTest::newRow("unknown charset and fallback")
            << "x-no-such"
            << "x-nor-this" << QByteArray("Le\xC3\xB3n") << QStringLiteral("Le\u00F3n");
        QTest::newRow("no charset, the fallback")
            << none << "koi8-r" << QByteArray("\xF0\xD2\xC9\xD7\xC5\xD4") << privet;
        QTest::newRow("no charset nor fallback")
            << none << none << QByteArray("Le\xC3\xB3n") << QStringLiteral("Le\u00F3n");
    }

    void decodesCharsets()
    {
        QFETCH(QString, charset);
        QFETCH(QString, fallback);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(ReplyDecoder::Decode(bytes, charset, fallback), text);
    }

    // Four members of a quarter of the limit each add up to exactly the limit, which is still
    // allowed, and all four must end up in the one result.
    void inflatesUpToTheLimit()
    {
        const std::optional<QByteArray> inflated = ReplyDecoder::Gunzip(gzipZeros(HttpReply::MaxBodySize / 4, 4));
        QVERIFY(inflated);
        QCOMPARE(inflated->size(), HttpReply::MaxBodySize);
    }

    // Each of the 16 members is an eighth of the limit and would pass alone, so it is their sum
    // that has to be stopped. Gunzip and Text must both fail with libcurl's own message for a body
    // that is too large.
    void stopsPastTheLimit()
    {
        // a few hundred kilobytes that would inflate to twice the limit
        const QByteArray bomb = gzipZeros(HttpReply::MaxBodySize / 8, 16);
        const QString expected = libcurlError("Error reading data", CURLE_FILESIZE_EXCEEDED);
        QCOMPARE(errorOf([&] { ReplyDecoder::Gunzip(bomb); }), expected);
        QCOMPARE(errorOf([&] {
                     ReplyDecoder::Text(bomb, QStringLiteral("application/json"), "gzip", false,
                                        QStringLiteral("utf-8"));
                 }),
                 expected);
    }

    void stopsOnceAbandoned_data()
    {
        QTest::addColumn<bool>("partWay");
        QTest::newRow("before the call") << false;
#ifdef Q_OS_LINUX
        // Offered on Linux alone, since the trap that cancels part-way is built there.
        QTest::newRow("part-way through the body") << true;
#endif
    }

    // Runs Gunzip and then Text on the same packed body; both must throw EAbort, whether the
    // cancellation came before the call or during it.
    void stopsOnceAbandoned()
    {
        QFETCH(bool, partWay);
        // sixteen megabytes in one member, some kilobytes packed
        const QByteArray packed = gzipZeros(16 << 20, 1);
        for (const bool asText : {false, true}) {
            // A new one for each round, as the last round's is already cancelled.
            Cancellation cancellation;
#ifdef Q_OS_LINUX
            // Declared after the cancellation it refers to and before the body that points into
            // its pages, so that destruction runs in the safe order: body, trap, cancellation.
            std::optional<AbandonPastFirstPage> trap;
            if (partWay)
                trap.emplace(packed, cancellation);
            // Bytes() wraps the trap's memory without copying it; a deep copy would read the
            // closed pages and set off the cancellation before the decoder ran.
            const QByteArray body = trap ? trap->Bytes() : packed;
#else
            const QByteArray body = packed;
#endif
            if (!partWay)
                cancellation.Cancel();
            if (asText)
                QVERIFY_THROWS_EXCEPTION(EAbort,
                                         ReplyDecoder::Text(body, QString(), "gzip", false, QString(), &cancellation));
            else
                QVERIFY_THROWS_EXCEPTION(EAbort, ReplyDecoder::Gunzip(body, &cancellation));
#ifdef Q_OS_LINUX
            // abandoned only once the first kilobytes were inflated, and stopped then
            QCOMPARE(trap && trap->Abandoned(), partWay);
            // Without a trap there is nothing to check; with one, a second fault would mean the
            // decoder read on after the cancellation.
            QVERIFY(!trap || !trap->ReadOnAfterwards());
#endif
        }
        // a body that needs no inflating has nothing to stop
        Cancellation cancellation;
        // Cancelled beforehand, yet Text must return the body: with no content encoding it has no
        // inflating to break off.
        cancellation.Cancel();
        QCOMPARE(ReplyDecoder::Text("{}", QString(), QByteArray(), false, QString(), &cancellation),
                 QStringLiteral("{}"));
    }
};

QTEST_GUILESS_MAIN(tst_ReplyDecoder)
#include "tst_replydecoder.moc"
