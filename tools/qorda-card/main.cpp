// qorda-card: the smart card seen from the workstation.
//
//   qorda-card provider NAME MODULE   registers a card provider: its PKCS#11 module
//   qorda-card register [NAME]        puts the card's certificates into the current user's MY
//                                     store with their key provider information, and the card's
//                                     CA certificate into the user's CA store (what certificate
//                                     propagation does when a card is inserted)
//   qorda-card list [NAME]            shows the card's containers, their certificates and its CA
//
// NAME defaults to "Qorda Smart Card Provider". Exit status 0 on success, 1 on failure, 64 on
// a usage error.
#include <cstdio>
#include <iostream>
#include <string>

#include "epayment/card_provider.h"
#include "epayment/pki.h"
#include "platform/certstore/cert_store.h"
#include "platform/registry/registry.h"

namespace {

using namespace epayment;
namespace cs = platform::certstore;

constexpr const char* kDefaultProvider = "Qorda Smart Card Provider";
constexpr uint32_t kRsaFullProviderType = 1;

int usage() {
    std::cerr << "usage: qorda-card provider NAME MODULE | register [NAME] | list [NAME]\n";
    return 64;
}

std::string subjectText(const Bytes& certificate) {
    auto name = cs::encodedSubject(certificate);
    return name ? cs::nameToString(*name, cs::NameFormat::X500).value_or("?") : "?";
}

struct Container {
    std::string name;
    bool isDefault = false;
    Bytes certificate;
};

// Every container of the card with its certificate, and the card's CA certificate.
int readCard(const std::string& provider, std::vector<Container>& containers, Bytes& caCertificate) {
    std::unique_ptr<CardContext> defaultContext;
    const uint32_t error = CardContext::acquire(provider, "", defaultContext);
    if (error != 0) {
        std::fprintf(stderr, "qorda-card: no card for provider \"%s\" (0x%08X)\n", provider.c_str(), error);
        return 1;
    }
    std::vector<std::string> names;
    std::string defaultName;
    if (defaultContext->enumContainers(names) != 0 || defaultContext->uniqueContainerName(defaultName) != 0) return 1;
    for (const auto& name : names) {
        Container container{name, name == defaultName, {}};
        std::unique_ptr<CardContext> context;
        if (CardContext::acquire(provider, name, context) == 0) {
            const uint32_t keySpec = container.isDefault ? AT_KEYEXCHANGE : AT_SIGNATURE;
            context->keyCertificate(keySpec, container.certificate);
            if (caCertificate.empty()) context->cardCaCertificate(keySpec, caCertificate);
        }
        containers.push_back(std::move(container));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "provider") {
        if (argc != 4) return usage();
        const std::string key = std::string(kProviderKeyTemplate) + argv[2];
        const bool written = platform::registry::setString(platform::registry::Hive::LocalMachine, key, "Image Path",
                                                           argv[3]) &&
                             platform::registry::setDword(platform::registry::Hive::LocalMachine, key, "Type",
                                                          kRsaFullProviderType);
        return written ? 0 : 1;
    }
    if (argc > 3) return usage();
    const std::string provider = argc == 3 ? argv[2] : kDefaultProvider;
    std::vector<Container> containers;
    Bytes caCertificate;
    if (command == "list") {
        if (readCard(provider, containers, caCertificate) != 0) return 1;
        for (const auto& container : containers) {
            std::cout << "container \"" << container.name << "\"" << (container.isDefault ? " (default)" : "") << "\n";
            if (!container.certificate.empty()) {
                UserIdentity identity;
                const bool decoded = LuxCertDecode(container.certificate, identity) == 0;
                std::cout << "  certificate " << subjectText(container.certificate) << "\n";
                if (decoded)
                    std::cout << "  PKI user id " << identity.pkiUserId
                              << (identity.nonRepudiation ? ", non-repudiation" : "") << "\n";
            }
        }
        if (!caCertificate.empty()) std::cout << "card CA " << subjectText(caCertificate) << "\n";
        return 0;
    }
    if (command == "register") {
        if (readCard(provider, containers, caCertificate) != 0) return 1;
        int registered = 0;
        for (const auto& container : containers) {
            if (container.certificate.empty()) continue;
            if (!cs::addCertificate(cs::Location::CurrentUser, "MY", container.certificate) ||
                !cs::setKeyProviderInfo(cs::Location::CurrentUser, "MY", cs::thumbprint(container.certificate),
                                        {provider, container.name, kRsaFullProviderType})) {
                std::cerr << "qorda-card: cannot register the certificate of \"" << container.name << "\"\n";
                return 1;
            }
            std::cout << "registered \"" << container.name << "\": " << subjectText(container.certificate) << "\n";
            ++registered;
        }
        if (!caCertificate.empty() && cs::addCertificate(cs::Location::CurrentUser, "CA", caCertificate))
            std::cout << "registered card CA: " << subjectText(caCertificate) << "\n";
        return registered > 0 ? 0 : 1;
    }
    return usage();
}
