// SPDX-License-Identifier: MIT

// Adds a certificate authority to the machine's trusted roots, or takes it out again, as
// an administrator of a Windows machine would (certutil -addstore Root): the end-to-end
// run's HTTPS server is then trusted by the system's own TLS, which libcurl uses there.
//
//     trust-certificate add|remove < certificate.der
//
// The certificate comes on standard input: a path would have to be one the Windows side
// can reach, which a folder of the machine running Wine need not be.

#include <windows.h>
// after windows.h, which it needs
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

struct StoreCloser {
    void operator()(void *store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
struct ContextFreer {
    void operator()(const CERT_CONTEXT *context) const { CertFreeCertificateContext(context); }
};

int fail(const char *what)
{
    std::fprintf(stderr, "trust-certificate: %s (error 0x%08lx)\n", what, GetLastError());
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2 || (std::strcmp(argv[1], "add") != 0 && std::strcmp(argv[1], "remove") != 0)) {
        std::fprintf(stderr, "usage: trust-certificate add|remove < certificate.der\n");
        return 2;
    }
    const bool add = std::strcmp(argv[1], "add") == 0;
    // bytes as they come, no line ends translated
    _setmode(_fileno(stdin), _O_BINARY);
    const std::vector<BYTE> der{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    if (der.empty()) {
        std::fprintf(stderr, "trust-certificate: no certificate on standard input\n");
        return 1;
    }
    const std::unique_ptr<void, StoreCloser> store(
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT"));
    if (!store)
        return fail("cannot open the machine's root store");
    const std::unique_ptr<const CERT_CONTEXT, ContextFreer> certificate(
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())));
    if (!certificate)
        return fail("not a DER certificate");
    if (add) {
        if (!CertAddCertificateContextToStore(store.get(), certificate.get(), CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            return fail("cannot add the certificate");
        return 0;
    }
    // the store's own copy is what it deletes
    const CERT_CONTEXT *stored = CertFindCertificateInStore(store.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING,
                                                            certificate.get(), nullptr);
    if (stored && !CertDeleteCertificateFromStore(stored))
        return fail("cannot remove the certificate");
    return 0;
}
