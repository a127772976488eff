/*
 * Runs one GET through libcurl's multi interface on the calling thread and returns the reply with
 * its body still encoded and redirects not followed. Get sets up an easy handle whose callbacks
 * fill a TransferState, then alternates between performing and polling; that state decides which
 * time limit applies and how a failure is worded. Transfers of one HttpTransfer that ask for
 * cookies share one store, made on first use. Another thread ends a transfer through its
 * Abandonment: the flag is checked each round, and the wake cuts the poll short. Resolve turns a
 * redirect's location into a full address.
 */
#include "HttpTransfer.h"

#include "EAbort.h"
#include "Exception.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How far a transfer has got, which chooses the opening words of its failure; looking up the name
// and connecting count as Sending.
enum class Phase { Sending, Receiving, Reading };

// Builds the message from phase and code: Reading with a timeout gives "Error reading data: (28)
// Timeout was reached".
[[noreturn]] void fail(Phase phase, CURLcode code)
{
    const char *what = phase == Phase::Sending     ? "Error sending data"
                       : phase == Phase::Receiving ? "Error receiving data"
                                                   : "Error reading data";
    // curl_easy_strerror only: the error buffer may quote the address, and with it the key
    throw ENetHTTPClientException(QStringLiteral("%1: (%2) %3")
                                      .arg(QLatin1String(what))
                                      .arg(int(code))
                                      .arg(QString::fromUtf8(curl_easy_strerror(code))));
}

// What the callbacks learn about one transfer. They run inside libcurl calls made by Get, on its
// thread, so nothing here is locked. Get reads lastActivity only after requestSent is set, and
// onDebug sets the two together.
struct TransferState {
    HttpTransfer::Reply reply;
    bool requestSent = false;
    bool headersComplete = false;
    Clock::time_point lastActivity;

    Phase phase() const
    {
        if (headersComplete)
            return Phase::Reading;
        // A server may answer before the whole request is out, so a status already read counts as
        // Receiving too.
        return requestSent || reply.status != 0 ? Phase::Receiving : Phase::Sending;
    }
};

// Resets the whole reply first, so headers of an interim reply do not mix with those of the final
// one. "HTTP/1.1 404 Not Found" gives version "HTTP/1.1", status 404 and reason "Not Found".
void parseStatusLine(const QByteArray &line, HttpTransfer::Reply &reply)
{
    reply = HttpTransfer::Reply();
    const qsizetype space = line.indexOf(' ');
    reply.version = line.left(space);
    if (space < 0)
        return;
    const QByteArray rest = line.mid(space + 1).trimmed();
    const qsizetype end = rest.indexOf(' ');
    reply.status = rest.left(end).toInt();
    reply.reason = end < 0 ? QByteArray() : rest.mid(end + 1).trimmed();
}

// libcurl hands over one header line per call, with its line end and without a terminating zero.
// The return value must equal the length received, or libcurl aborts the transfer.
size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *state = static_cast<TransferState *>(user);
    const size_t length = size * count;
    state->lastActivity = Clock::now();
    QByteArray line(data, qsizetype(length));
    // With the line end gone, the blank line that closes the headers is simply empty.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);

    HttpTransfer::Reply &reply = state->reply;
    if (line.startsWith("HTTP/")) {
        // a new status line starts a new reply (after an interim 1xx one)
        parseStatusLine(line, reply);
        state->headersComplete = false;
    } else if (line.isEmpty()) {
        // The blank line after an interim reply such as 100 does not complete the headers, since
        // the real status line is still to come.
        if (reply.status >= 200 || reply.status == 0)
            state->headersComplete = true;
    } else if ((line.startsWith(' ') || line.startsWith('\t')) && !reply.headers.isEmpty()) {
        reply.headers.last().second += ' ' + line.trimmed(); // folded continuation line
    } else {
        // The first colon divides name from value, so later colons stay in the value. A line with
        // no colon, or with nothing before it, is dropped.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            reply.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return length;
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *state = static_cast<TransferState *>(user);
    const size_t length = size * count;
    // Each piece restarts the read limit, which therefore bounds the silence between pieces and
    // not the length of the whole download.
    state->lastActivity = Clock::now();
    state->reply.body.append(data, qsizetype(length));
    return length;
}

// Verbose output goes nowhere; it is watched only to learn when the request went out.
int onDebug(CURL *, curl_infotype type, char *, size_t, void *user)
{
    auto *state = static_cast<TransferState *>(user);
    // Only the first outgoing header block counts. It ends the send limit and starts the read
    // limit from this moment.
    if (type == CURLINFO_HEADER_OUT && !state->requestSent) {
        state->requestSent = true;
        state->lastActivity = Clock::now();
    }
    return 0;
}

// libcurl's process-wide set-up, done once, by the first use.
void initializeLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl's locks for the data of one share handle, so that transfers on several threads
// can use it at once.
struct ShareLocks {
    // One mutex for each kind of shared data, indexed by the curl_lock_data value libcurl passes
    // to the two functions below.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

// The kind of access asked for is ignored: readers exclude one another just as writers do, so a
// plain mutex is enough.
void lockShare(CURL *, curl_lock_data data, curl_lock_access, void *user)
{
    static_cast<ShareLocks *>(user)->mutexes.at(data).lock();
}

void unlockShare(CURL *, curl_lock_data data, void *user)
{
    static_cast<ShareLocks *>(user)->mutexes.at(data).unlock();
}

[[noreturn]] void abandoned()
{
    throw EAbort(QStringLiteral("Transfer abandoned"));
}

// libcurl gives the time from the start to the end of a phase in microseconds, and 0 while the
// phase has not ended. A value of 25000 becomes the point 25 ms after start; 0 or an error becomes
// nullopt.
std::optional<Clock::time_point> phaseEnd(CURL *easy, CURLINFO info, Clock::time_point start)
{
    curl_off_t micros = 0;
    if (curl_easy_getinfo(easy, info, &micros) != CURLE_OK || micros <= 0)
        return std::nullopt;
    return start + std::chrono::microseconds(micros);
}

} // namespace

// Case does not matter, so "content-type" finds "Content-Type". The result is empty both for an
// absent header and for one without a value.
QByteArray HttpTransfer::Reply::Header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

QList<QByteArray> HttpTransfer::Reply::HeaderValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}

// Held through a pointer so that its address stays fixed: libcurl keeps a pointer to locks for as
// long as the handle lives.
struct HttpTransfer::CookieShare {
    ShareLocks locks; // outlives the handle, whose clean-up still locks
    std::unique_ptr<CURLSH, decltype(&curl_share_cleanup)> handle{curl_share_init(), &curl_share_cleanup};
};

void HttpTransfer::Abandonment::Abandon()
{
    // Set before m_multi is looked at: if no handle is there yet, the Get that registers one
    // afterwards sees the flag at the top of its loop.
    m_abandoned.store(true);
    std::lock_guard lock(m_mutex);
    // Null when no Get is registered. The mutex keeps a registered handle from being destroyed
    // between this test and the wake-up.
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM *>(m_multi));
}

HttpTransfer::HttpTransfer() = default;

HttpTransfer::~HttpTransfer() = default;

HttpTransfer::Reply HttpTransfer::Get(const QString &url, const Options &options) const
{
    if (options.abandonment && options.abandonment->IsAbandoned())
        abandoned();
    initializeLibrary();
    // Declared before the handles, so it is destroyed after them; the callbacks hold its address.
    TransferState state;

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easyHandle(curl_easy_init(), &curl_easy_cleanup);
    if (!easyHandle)
        fail(Phase::Sending, CURLE_FAILED_INIT);
    CURL *easy = easyHandle.get();

    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    for (const QByteArray &line : options.headerLines) {
        // Append returns the head of the list, or null with the old list untouched. The owner
        // therefore lets go only after a success, and a failure still frees the lines added so
        // far.
        curl_slist *head = curl_slist_append(headers.get(), line.constData());
        if (!head)
            fail(Phase::Sending, CURLE_OUT_OF_MEMORY);
        (void)headers.release();
        headers.reset(head);
    }

    const QByteArray address = url.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // A redirect is returned like any other reply; Resolve gives the address for the next Get.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which would not suit a Get on a thread of
    // its own.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host; the option above checks only who issued it.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    // Otherwise a proxy's answer to CONNECT would reach onHeader and be read as the server's
    // reply.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &onDebug);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &state);
    // libcurl calls onDebug only in verbose mode, and requestSent depends on it.
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    // our own clock below is the real limit; libcurl's is only a backstop
    if (options.connectTimeout > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 2L * options.connectTimeout + 1000L);
    if (options.cookies) {
        CURLSH *share = nullptr;
        {
            // Guards only the making and fetching of the store. During the transfers libcurl locks
            // the cookies itself, through lockShare and unlockShare.
            std::lock_guard lock(m_cookieMutex);
            if (!m_cookies) {
                auto cookies = std::make_unique<CookieShare>();
                if (!cookies->handle)
                    throw std::bad_alloc();
                CURLSH *handle = cookies->handle.get();
                curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &lockShare);
                curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &unlockShare);
                curl_share_setopt(handle, CURLSHOPT_USERDATA, &cookies->locks);
                curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
                // Stored only when fully set up, so a throw above leaves m_cookies empty for the
                // next Get to try again.
                m_cookies = std::move(cookies);
            }
            share = m_cookies->handle.get();
        }
        curl_easy_setopt(easy, CURLOPT_SHARE, share);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // cookie engine on, nothing read from disk
    }

    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multiHandle(curl_multi_init(), &curl_multi_cleanup);
    if (!multiHandle)
        fail(Phase::Sending, CURLE_FAILED_INIT);
    CURLM *multi = multiHandle.get();
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        fail(Phase::Sending, CURLE_FAILED_INIT);
    // Declared after both handles and so destroyed before them: the easy handle must leave the
    // multi handle before either is cleaned up, also when an exception ends Get.
    struct Detach {
        CURLM *multi;
        CURL *easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi, easy};
    // Abandon wakes the poll below through the multi handle, and must not once it is gone
    struct Watch {
        Abandonment *abandonment;
        Watch(Abandonment *watching, CURLM *multi)
            : abandonment(watching)
        {
            if (abandonment) {
                std::lock_guard lock(abandonment->m_mutex);
                abandonment->m_multi = multi;
            }
        }
        ~Watch()
        {
            if (abandonment) {
                // Waits for an Abandon that is in the middle of its wake-up, so the multi handle
                // outlives that call.
                std::lock_guard lock(abandonment->m_mutex);
                abandonment->m_multi = nullptr;
            }
        }
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;
    } watch(options.abandonment, multi);
    const auto isAbandoned = [&] {
        if (!options.abandonment || !options.abandonment->IsAbandoned())
            return false;
        // a name lookup still running is left behind instead of waited for
        curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
        return true;
    };

    const bool tls = url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> lookedUp;
    std::optional<Clock::time_point> connected;
    // Each round does what can be done without waiting, looks for a finished transfer, and only
    // then checks the limit. A reply that completes in this round is thus returned even if its
    // deadline has just passed.
    for (;;) {
        // Comes before the first perform, so an abandonment from before the handle was registered
        // stops the GET with nothing sent.
        if (isAbandoned())
            abandoned();
        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi, &running);
        if (performed != CURLM_OK)
            fail(state.phase(), performed == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT);
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            if (message->data.result != CURLE_OK)
                fail(state.phase(), message->data.result);
            // libcurl takes a close inside the headers for a reply without body; it is not one
            if (!state.headersComplete)
                fail(Phase::Receiving, CURLE_RECV_ERROR);
            return state.reply;
        }

        const Clock::time_point now = Clock::now();
        if (!lookedUp)
            lookedUp = phaseEnd(easy, CURLINFO_NAMELOOKUP_TIME_T, start);
        if (!connected) {
            // Over https the connection is ready only after the TLS handshake, so that end counts
            // instead of the TCP one. If no time is reported although the request has gone out,
            // the present moment stands in.
            connected = phaseEnd(easy, tls ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, start);
            if (!connected && state.requestSent)
                connected = now;
        }

        Clock::time_point from;
        int limit = 0;
        if (!connected) {
            // While the name is looked up the limit runs from the start, and afterwards anew from
            // the end of the lookup. With a limit of 5000 ms and a lookup of 3000 ms, connecting
            // may last until 8000 ms after the start.
            from = lookedUp.value_or(start);
            limit = options.connectTimeout;
        } else if (!state.requestSent) {
            from = *connected;
            limit = options.sendTimeout;
        } else {
            from = state.lastActivity;
            limit = options.readTimeout;
        }
        // The longest sleep of a round, used as it is when the current stage has no limit.
        int wait = 1000;
        if (limit > 0) {
            const Clock::time_point deadline = from + milliseconds(limit);
            if (now >= deadline)
                fail(state.phase(), CURLE_OPERATION_TIMEDOUT);
            // Rounded up, so that 0.4 ms left waits 1 ms; rounding down to 0 would make the loop
            // spin until the deadline. With 2500 ms left it waits 1000 ms and goes round again.
            const auto left = std::chrono::ceil<milliseconds>(deadline - now).count();
            wait = int(std::clamp<long long>(left, 1, 1000));
        }
        // Returns early when a socket is ready or Abandon wakes it. The result is not needed,
        // since the next round checks everything anew.
        curl_multi_poll(multi, nullptr, 0, wait, nullptr);
    }
}

QString HttpTransfer::Resolve(const QString &base, const QByteArray &location)
{
    initializeLibrary();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle)
        fail(Phase::Sending, CURLE_OUT_OF_MEMORY);
    // The order matters: libcurl resolves a relative URL against the one the handle already holds.
    // Base path "/a/b" with location "c" gives "/a/c", while an absolute location replaces the
    // base. Blanks in the location are accepted and encoded.
    if (curl_url_set(handle.get(), CURLUPART_URL, base.toUtf8().constData(), 0) != CURLUE_OK
        || curl_url_set(handle.get(), CURLUPART_URL, location.constData(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
        fail(Phase::Sending, CURLE_URL_MALFORMAT);
    char *text = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text)
        fail(Phase::Sending, CURLE_URL_MALFORMAT);
    // libcurl allocated the text, so curl_free must release it; the QString returned below is a
    // copy.
    const std::unique_ptr<char, decltype(&curl_free)> owned(text, &curl_free);
    return QString::fromUtf8(text);
}
