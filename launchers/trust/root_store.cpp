/*
 * Builds an OpenSSL store of the local machine's ROOT certificates. A store that cannot be opened
 * yields an empty store, and unparsable certificates are skipped.
 */
#include "launchers/trust/root_store.h"

#include <openssl/x509.h>

#include "platform/certstore/cert_store.h"

namespace launchers::trust {

std::unique_ptr<X509_STORE, X509StoreFree> loadLocalMachineRoots() {
    std::unique_ptr<X509_STORE, X509StoreFree> store(X509_STORE_new());
    if (!store) return store;
    auto certificates = platform::certstore::openSystemStore(platform::certstore::Location::LocalMachine, "ROOT");
    if (!certificates) return store;
    for (const auto& certificate : *certificates) {
        const unsigned char* der = certificate.der.data();
        // d2i_X509 advances der, which is why a copy of the data pointer is passed.
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(certificate.der.size()));
        if (!x509) continue;
        X509_STORE_add_cert(store.get(), x509);  // takes its own reference
        // Drops only this function's reference; the store keeps its own.
        X509_free(x509);
    }
    return store;
}

}  // namespace launchers::trust
