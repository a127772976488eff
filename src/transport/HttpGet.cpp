// SPDX-License-Identifier: MIT

#include "HttpGet.h"

#include "Cancellation.h"
#include "CookieJar.h"
#include "CurlSetup.h"
#include "StageClock.h"
#include "TransferFailure.h"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

namespace {

using Clock = StageClock::Clock;
using Phase = TransferFailure::Phase;

// libcurl's locks for the data of one share handle, so that transfers on several threads
// can use it at once.
struct ShareLocks {
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

// libcurl gives these no way to fail: a kind of data out of range is not locked (it is
// never shared), and a mutex that cannot lock ends the program here (noexcept), never
// unwinding through libcurl.
void lockShare(CURL *, curl_lock_data data, curl_lock_access, void *user) noexcept
{
    auto &mutexes = static_cast<ShareLocks *>(user)->mutexes;
    if (data >= 0 && size_t(data) < mutexes.size())
        mutexes[size_t(data)].lock();
}

void unlockShare(CURL *, curl_lock_data data, void *user) noexcept
{
    auto &mutexes = static_cast<ShareLocks *>(user)->mutexes;
    if (data >= 0 && size_t(data) < mutexes.size())
        mutexes[size_t(data)].unlock();
}

// A jar's cookies as libcurl keeps them: a share handle of cookie data.
struct CookieShare {
    ShareLocks locks; // outlives the handle, whose clean-up still locks
    std::unique_ptr<CURLSH, decltype(&curl_share_cleanup)> handle{curl_share_init(), &curl_share_cleanup};
};

CURLSH *cookieShareOf(CookieJar &jar)
{
    void *store = jar.Store([]() -> std::shared_ptr<void> {
        auto share = std::make_shared<CookieShare>();
        if (!share->handle)
            throw std::bad_alloc();
        CURLSH *handle = share->handle.get();
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &lockShare);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &unlockShare);
        curl_share_setopt(handle, CURLSHOPT_USERDATA, &share->locks);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        return share;
    });
    return static_cast<CookieShare *>(store)->handle.get();
}

struct TransferState {
    HttpReply reply;
    StageClock::Times times;
    bool headersComplete = false;
    std::exception_ptr failure; // thrown inside a callback, kept until libcurl returns

    Phase CurrentPhase() const
    {
        if (headersComplete)
            return Phase::Reading;
        return times.requestSent || reply.status != 0 ? Phase::Receiving : Phase::Sending;
    }
};

// Runs a callback's body; an exception must not unwind through libcurl's C frames, so it
// is kept for Run to throw once libcurl has returned, and libcurl is told to stop.
template<typename Body>
size_t guarded(TransferState *state, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        state->failure = std::current_exception();
        return 0; // not the length given: libcurl ends the transfer
    }
}

bool mayHaveBody(int status)
{
    return status >= 200 && status != 204 && status != 304;
}

void parseStatusLine(const QByteArray &line, HttpReply &reply)
{
    reply = HttpReply();
    const qsizetype space = line.indexOf(' ');
    reply.version = line.left(space);
    if (space < 0)
        return;
    const QByteArray rest = line.mid(space + 1).trimmed();
    const qsizetype end = rest.indexOf(' ');
    reply.status = rest.left(end).toInt();
    reply.reason = end < 0 ? QByteArray() : rest.mid(end + 1).trimmed();
}

size_t onHeader(char *data, size_t size, size_t count, void *user) noexcept
{
    auto *state = static_cast<TransferState *>(user);
    return guarded(state, [&]() -> size_t {
        const size_t length = size * count;
        state->times.lastActivity = Clock::now();
        QByteArray line(data, qsizetype(length));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);

        HttpReply &reply = state->reply;
        if (line.startsWith("HTTP/")) {
            // a new status line starts a new reply (after an interim 1xx one)
            parseStatusLine(line, reply);
            state->headersComplete = false;
        } else if (line.isEmpty()) {
            if (reply.status >= 200 || reply.status == 0)
                state->headersComplete = true;
        } else if ((line.startsWith(' ') || line.startsWith('\t')) && !reply.headers.isEmpty()) {
            reply.headers.last().second += ' ' + line.trimmed(); // folded continuation line
        } else {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return length;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // a declared length over the limit is refused before any of the body is read
            if (mayHaveBody(reply.status) && name.compare("Content-Length", Qt::CaseInsensitive) == 0
                && value.toLongLong() > HttpReply::MaxBodySize)
                TransferFailure::Throw(Phase::Reading, CURLE_FILESIZE_EXCEEDED);
            reply.headers.append({name, value});
        }
        return length;
    });
}

size_t onBody(char *data, size_t size, size_t count, void *user) noexcept
{
    auto *state = static_cast<TransferState *>(user);
    return guarded(state, [&]() -> size_t {
        const size_t length = size * count;
        state->times.lastActivity = Clock::now();
        QByteArray &body = state->reply.body;
        if (length > size_t(HttpReply::MaxBodySize - body.size()))
            TransferFailure::Throw(Phase::Reading, CURLE_FILESIZE_EXCEEDED);
        body.append(data, qsizetype(length));
        return length;
    });
}

template<typename Value>
void setOption(CURL *easy, CURLoption option, Value value)
{
    const CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK)
        TransferFailure::Throw(Phase::Sending, code);
}

std::optional<Clock::time_point> stageEnd(CURL *easy, CURLINFO info, Clock::time_point start)
{
    curl_off_t micros = 0;
    if (curl_easy_getinfo(easy, info, &micros) != CURLE_OK || micros <= 0)
        return std::nullopt;
    return start + std::chrono::microseconds(micros);
}

// Notes the stages libcurl has finished since the last look.
void noteStages(CURL *easy, bool tls, StageClock::Times &times)
{
    // libcurl counts the request's bytes as they go out: the first ones end the connecting
    long requestBytes = 0;
    if (!times.requestSent && curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestBytes) == CURLE_OK
        && requestBytes > 0) {
        times.requestSent = true;
        times.lastActivity = Clock::now();
    }
    if (!times.lookedUp)
        times.lookedUp = stageEnd(easy, CURLINFO_NAMELOOKUP_TIME_T, times.start);
    if (!times.connected) {
        times.connected = stageEnd(easy, tls ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, times.start);
        if (!times.connected && times.requestSent)
            times.connected = Clock::now();
    }
}

// The reply once libcurl is done with the GET; nothing while it runs.
std::optional<HttpReply> finishedReply(CURLM *multi, TransferState &state)
{
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        if (message->data.result != CURLE_OK)
            TransferFailure::Throw(state.CurrentPhase(), message->data.result);
        // libcurl takes a close inside the headers for a reply without body; it is not one
        if (!state.headersComplete)
            TransferFailure::Throw(Phase::Receiving, CURLE_RECV_ERROR);
        return std::move(state.reply);
    }
    return std::nullopt;
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
// One per GET, cleaned up before Run returns: from libcurl 8.9 on, a finished TLS
// connection waits in its multi handle for the peer's close_notify, and only the clean-up
// (or the handle's next use) closes it.
using MultiHandle = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The handle for one GET, its request headers and callbacks set; the header list must
// outlive it.
EasyHandle makeHandle(const QByteArray &address, const HttpGet::Options &options, TransferState &state,
                      HeaderList &headers)
{
    EasyHandle handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle)
        TransferFailure::Throw(Phase::Sending, CURLE_FAILED_INIT);
    CURL *easy = handle.get();
    // first: a name lookup still running when the GET ends is left behind, never waited for
    setOption(easy, CURLOPT_QUICK_EXIT, 1L);

    for (const QByteArray &line : options.headerLines) {
        curl_slist *head = curl_slist_append(headers.get(), line.constData());
        if (!head)
            TransferFailure::Throw(Phase::Sending, CURLE_OUT_OF_MEMORY);
        (void)headers.release();
        headers.reset(head);
    }

    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    if (!options.trustedCertificates.isEmpty()) {
        curl_blob authorities{const_cast<char *>(options.trustedCertificates.constData()),
                              size_t(options.trustedCertificates.size()), CURL_BLOB_COPY};
        setOption(easy, CURLOPT_CAINFO_BLOB, &authorities);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    // our own clock in Run is the real limit; libcurl's is only a backstop
    if (options.connectTimeout > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 2L * options.connectTimeout + 1000L);
    return handle;
}

// The easy handle in the multi handle for as long as this lives.
class Attached
{
public:
    Attached(CURLM *multi, CURL *easy)
        : m_multi(multi)
        , m_easy(easy)
    {
        if (curl_multi_add_handle(multi, easy) != CURLM_OK)
            TransferFailure::Throw(Phase::Sending, CURLE_FAILED_INIT);
    }
    ~Attached() { curl_multi_remove_handle(m_multi, m_easy); }
    Attached(const Attached &) = delete;
    Attached &operator=(const Attached &) = delete;

private:
    CURLM *m_multi;
    CURL *m_easy;
};

} // namespace

// While this lives, cancelling wakes the poll in Run through the multi handle; it must
// not once the handle is gone.
class HttpGet::WakeOnCancel
{
public:
    WakeOnCancel(Cancellation *cancellation, CURLM *multi)
        : m_cancellation(cancellation)
    {
        if (m_cancellation)
            m_cancellation->SetWake([multi] { curl_multi_wakeup(multi); });
    }
    ~WakeOnCancel()
    {
        if (m_cancellation)
            m_cancellation->SetWake(nullptr);
    }
    WakeOnCancel(const WakeOnCancel &) = delete;
    WakeOnCancel &operator=(const WakeOnCancel &) = delete;

private:
    Cancellation *m_cancellation;
};

HttpGet::HttpGet(const QString &url, const Options &options)
    : m_url(url)
    , m_options(options)
{
}

HttpReply HttpGet::Run() const
{
    const Options &options = m_options;
    const auto throwIfCancelled = [&] {
        if (options.cancellation)
            options.cancellation->ThrowIfCancelled();
    };
    throwIfCancelled();
    if (!CurlSetup::IsSetUp())
        TransferFailure::Throw(Phase::Sending, CURLE_FAILED_INIT);

    TransferState state;
    const QByteArray address = m_url.toUtf8();
    HeaderList headers(nullptr, &curl_slist_free_all);
    const EasyHandle handle = makeHandle(address, options, state, headers);
    CURL *easy = handle.get();
    if (options.cookies) {
        curl_easy_setopt(easy, CURLOPT_SHARE, cookieShareOf(*options.cookies));
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // cookie engine on, nothing read from disk
    }

    const MultiHandle multiHandle(curl_multi_init(), &curl_multi_cleanup);
    if (!multiHandle)
        TransferFailure::Throw(Phase::Sending, CURLE_FAILED_INIT);
    CURLM *multi = multiHandle.get();
    const Attached attached(multi, easy);
    const WakeOnCancel wake(options.cancellation, multi);

    const bool tls = m_url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    const StageClock::Limits limits{options.connectTimeout, options.sendTimeout, options.readTimeout};
    state.times.start = Clock::now();
    for (;;) {
        throwIfCancelled();
        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi, &running);
        if (state.failure)
            std::rethrow_exception(state.failure);
        noteStages(easy, tls, state.times);
        if (performed != CURLM_OK)
            TransferFailure::Throw(state.CurrentPhase(),
                                   performed == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT);
        if (std::optional<HttpReply> reply = finishedReply(multi, state))
            return std::move(*reply);

        const StageClock::Next next = StageClock::Check(state.times, limits, Clock::now());
        if (next.expired)
            TransferFailure::Throw(state.CurrentPhase(), CURLE_OPERATION_TIMEDOUT);
        curl_multi_poll(multi, nullptr, 0, next.waitMs, nullptr);
    }
}
