// The local machine ROOT store as an OpenSSL trust store.
#pragma once

#include <openssl/x509_vfy.h>

#include <memory>

namespace launchers::trust {

struct X509StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

// Every certificate of $QORDA_MACHINE_DIR/certstore/ROOT/ as a trust anchor (an empty store when
// there is none); null only when no store can be made.
std::unique_ptr<X509_STORE, X509StoreFree> loadLocalMachineRoots();

}  // namespace launchers::trust
