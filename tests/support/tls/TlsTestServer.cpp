// SPDX-License-Identifier: MIT

#include "TlsTestServer.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>

namespace {

// Takes the OpenSSL free function as a template argument, so the pointers below need no deleter
// passed in and free their object on each way out.
template<typename T, void (*Free)(T *)>
struct Freer {
    void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Context = std::unique_ptr<SSL_CTX, Freer<SSL_CTX, SSL_CTX_free>>;
using Session = std::unique_ptr<SSL, Freer<SSL, SSL_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

// Adds one extension from OpenSSL's text form, such as "critical,CA:TRUE"; false when the text
// does not parse or the adding fails.
bool addExtension(X509 *certificate, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Subject and issuer are the same certificate because it signs itself. "hash" is worked out
    // from the subject's public key, which therefore has to be set before.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed whether or not the adding worked.
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for 127.0.0.1 that vouches for itself, valid from a minute ago for a day.
Certificate selfSigned(EVP_PKEY *key)
{
    Certificate certificate(X509_new());
    if (!certificate)
        return nullptr;
    X509 *c = certificate.get();
    X509_NAME *name = X509_get_subject_name(c);
    // The chain stops at the first step that fails, and its order counts: the key comes before the
    // identifier hashed from it, the name before its copy as issuer, and the signature last
    // because it covers the rest. Version 2 is X.509 v3, counted from zero, which extensions
    // require.
    const bool made = X509_set_version(c, 2) && ASN1_INTEGER_set(X509_get_serialNumber(c), 1)
                      && X509_gmtime_adj(X509_getm_notBefore(c), -60) && X509_gmtime_adj(X509_getm_notAfter(c), 86400)
                      && X509_set_pubkey(c, key)
                      && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                                    reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0)
                      && X509_set_issuer_name(c, name) && addExtension(c, NID_basic_constraints, "critical,CA:TRUE")
                      && addExtension(c, NID_subject_key_identifier, "hash")
                      && addExtension(c, NID_subject_alt_name, "IP:127.0.0.1") && X509_sign(c, key, EVP_sha256()) > 0;
    return made ? std::move(certificate) : nullptr;
}

QByteArray pem(X509 *certificate)
{
    const Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1)
        return QByteArray();
    // The memory stays the BIO's, so the bytes are copied out before bio is freed on return.
    BUF_MEM *memory = nullptr;
    BIO_get_mem_ptr(bio.get(), &memory);
    return QByteArray(memory->data, qsizetype(memory->length));
}

enum class Outcome { Done, Ended, Stopping };

// Runs one call of the TLS session on the non-blocking socket until it goes through
// (Done), the peer ends the connection or the session fails (Ended), or the server stops.
// error gets OpenSSL's reason when the call did not go through.
template<typename Call>
Outcome retried(SSL *session, Socket::Handle connection, Socket::Handle wake, Call call, int *error = nullptr)
{
    for (;;) {
        const int result = call();
        if (result > 0)
            return Outcome::Done;
        const int reason = SSL_get_error(session, result);
        if (error)
            *error = reason;
        // Either want can come from any call, since a TLS read may have to write and the other way
        // round. The wait follows the reason given, not the kind of call.
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE)
            return Outcome::Ended;
        const Socket::Event event = reason == SSL_ERROR_WANT_READ ? Socket::Event::Readable : Socket::Event::Writable;
        // After the wait the same call is made again with the same arguments, as OpenSSL expects.
        // There is no time limit, so anything but Ready is the wake or a failed wait, and both end
        // as Stopping.
        if (Socket::waitFor(connection, wake, -1, event) != Socket::Wait::Ready)
            return Outcome::Stopping;
    }
}

} // namespace

// Defined here so that the header needs no OpenSSL types. The constructor and destructor stand
// below it because unique_ptr needs the complete type there.
struct TlsTestServer::Tls {
    Key key;
    Certificate certificate;
    Context context;
};

TlsTestServer::TlsTestServer() = default;

TlsTestServer::~TlsTestServer()
{
    stop();
}

bool TlsTestServer::start()
{
    // A running server is left as it is, with its port and certificate.
    if (m_thread.joinable())
        return true;
    // Built in a local and moved into m_tls once the context has taken certificate and key, so an
    // early return leaves the members untouched.
    auto tls = std::make_unique<Tls>();
    tls->key.reset(EVP_EC_gen("P-256"));
    if (!tls->key)
        return false;
    tls->certificate = selfSigned(tls->key.get());
    tls->context.reset(SSL_CTX_new(TLS_server_method()));
    if (!tls->certificate || !tls->context || SSL_CTX_use_certificate(tls->context.get(), tls->certificate.get()) != 1
        || SSL_CTX_use_PrivateKey(tls->context.get(), tls->key.get()) != 1)
        return false;
    m_certificate = pem(tls->certificate.get());
    m_tls = std::move(tls);

    if (!Socket::openWake(m_wake))
        return false;
    m_listener = Socket::open();
    if (m_listener == Socket::Invalid)
        return false;
    m_port = Socket::bindToLoopback(m_listener);
    if (m_port == 0 || !Socket::listen(m_listener, 16))
        return false;
    // Started last: run() reads m_listener, m_wake and m_tls without a lock, so they must be set
    // before the thread exists.
    m_thread = std::thread([this] { run(); });
    return true;
}

void TlsTestServer::stop()
{
    if (m_thread.joinable()) {
        // The wake ends whichever wait the thread is in, in run() or in serve(). The handles are
        // closed after the join, when no thread waits on them any more.
        Socket::wake(m_wake);
        m_thread.join();
    }
    if (m_listener != Socket::Invalid)
        Socket::close(m_listener);
    m_listener = Socket::Invalid;
    Socket::closeWake(m_wake);
}

QString TlsTestServer::url(const QString &path) const
{
    // The path goes in last, so a "%20" in it is not taken for a place marker.
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void TlsTestServer::enqueue(const QByteArray &reply)
{
    std::lock_guard lock(m_mutex);
    m_replies.push_back(reply);
}

QList<QByteArray> TlsTestServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool TlsTestServer::waitForClosedConnections(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // The count runs over the server's whole life and is tested before waiting, so connections
    // that ended before this call are included.
    return m_closed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_closedConnections >= count; });
}

void TlsTestServer::run()
{
    // One thread accepts and serves, so the next client waits in the listener's queue until
    // serve() returns.
    while (Socket::waitFor(m_listener, m_wake.receiver, -1) == Socket::Wait::Ready) {
        const Socket::Handle connection = Socket::accept(m_listener);
        if (connection == Socket::Invalid)
            continue;
        // the session is driven by waits on the socket, never by a blocking call
        Socket::setNonBlocking(connection, true);
        serve(connection);
        Socket::close(connection);
    }
}

void TlsTestServer::serve(Socket::Handle connection)
{
    // The session does not own the socket: SSL_set_fd leaves closing to run(), after the session
    // is freed.
    const Session session(SSL_new(m_tls->context.get()));
    // OpenSSL takes a Winsock SOCKET as an int too
    if (!session || SSL_set_fd(session.get(), int(connection)) != 1)
        return;
    SSL *ssl = session.get();
    Outcome outcome = retried(ssl, connection, m_wake.receiver, [&] { return SSL_accept(ssl); });

    QByteArray request;
    char buffer[4096];
    // The whole text is searched after each read, so a blank line split between two reads is
    // found. Bytes that arrive in the same read after it are recorded too.
    while (outcome == Outcome::Done && !request.contains("\r\n\r\n")) {
        int got = 0;
        outcome = retried(ssl, connection, m_wake.receiver, [&] { return got = SSL_read(ssl, buffer, sizeof buffer); });
        if (outcome == Outcome::Done)
            request.append(buffer, got);
    }
    if (outcome == Outcome::Done) {
        QByteArray reply;
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the reply is written, so a client that has its reply finds its
            // request in requests().
            m_requests.append(request);
            if (!m_replies.empty()) {
                reply = m_replies.front();
                m_replies.pop_front();
            }
        }
        // With nothing queued, or an empty reply, nothing is written and the connection stays open
        // for reading.
        if (!reply.isEmpty())
            outcome = retried(ssl, connection, m_wake.receiver,
                              [&] { return SSL_write(ssl, reply.constData(), int(reply.size())); });
    }

    // Read on, never answering a close_notify: only the client's own close ends this.
    int error = 0;
    const auto readOn = [&] { return SSL_read(ssl, buffer, sizeof buffer); };
    // What the client still sends is read and dropped. error then tells a close_notify
    // (SSL_ERROR_ZERO_RETURN) from other endings.
    while (outcome == Outcome::Done)
        outcome = retried(ssl, connection, m_wake.receiver, readOn, &error);
    if (outcome == Outcome::Ended && error == SSL_ERROR_ZERO_RETURN) {
        // After a close_notify the TLS layer yields no more data, so the bare socket is read until
        // it returns 0 or an error other than Interrupted or WouldBlock.
        for (;;) {
            const std::ptrdiff_t got = Socket::receive(connection, buffer, sizeof buffer);
            if (got > 0 || (got < 0 && Socket::lastError() == Socket::Error::Interrupted))
                continue;
            if (got < 0 && Socket::lastError() == Socket::Error::WouldBlock) {
                if (Socket::waitFor(connection, m_wake.receiver, -1) == Socket::Wait::Ready)
                    continue;
                outcome = Outcome::Stopping;
            }
            break;
        }
    }
    // A client that leaves before its request is complete also counts; a connection cut short by
    // stop() does not.
    if (outcome != Outcome::Ended)
        return;
    {
        std::lock_guard lock(m_mutex);
        ++m_closedConnections;
    }
    m_closed.notify_all();
}
