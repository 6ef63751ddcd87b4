// One TolvSignEPayment request with 30 payments, end to end: scripted agreement and PIN, a
// SoftHSM2 card with 2048-bit keys, OCSP on loopback. Prints the median time of the request and
// the median time spent in the two token signatures, in all token calls and in the OCSP round
// trip; the control's own work (everything but the token and OCSP) should stay under half of the
// total.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bank_pki.h"
#include "card_maker.h"
#include "epayment/base64.h"
#include "epayment/control_log.h"
#include "epayment/control_module.h"
#include "epayment/external_times.h"
#include "epayment/signing_dialogs.h"
#include "epayment/signing_flow.h"
#include "platform/certstore/cert_store.h"
#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace epayment;
using Clock = std::chrono::steady_clock;
using platform::registry::Hive;

// Seven is odd, so the median is the middle value, values[3] after sorting.
constexpr int kRounds = 7;
constexpr const char* kPin = "123456";

void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Copies raw bytes into a string so that write() can store DER and PEM data unchanged.
std::string bytesText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy so the caller's vector stays in round order; with 7 values it returns the 4th
// smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Returns false so a caller can assign it to ok, or use `fail(...), 1` to return 1.
bool fail(const char* what) {
    std::fprintf(stderr, "epayment_bench: %s\n", what);
    return false;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/epayment-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    for (const char* folder : {"machine", "user", "tmp", "run", "logs", "tokens", "ocsp"})
        fs::create_directory(root / folder);
    setenv("QORDA_MACHINE_DIR", (root / "machine").c_str(), 1);
    setenv("QORDA_USER_DIR", (root / "user").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    // SoftHSM2 reads this file through SOFTHSM2_CONF, which keeps its tokens inside the temporary
    // root; it has to be set before the card is made.
    write(root / "softhsm2.conf",
          "directories.tokendir = " + (root / "tokens").string() + "\nobjectstore.backend = file\nlog.level = ERROR\n");
    setenv("SOFTHSM2_CONF", (root / "softhsm2.conf").c_str(), 1);
    const std::string bin = QORDA_BIN_DIR;
    const std::string softhsm = "/usr/lib/softhsm/libsofthsm2.so";

    bank::PkiOptions pkiOptions;
    // Provides the root, the responder and the server certificates and keys used for the card, the
    // OCSP responder and the message.
    const bank::BankPki pki = bank::makeBankPki(pkiOptions);
    auto reg = [](const std::string& key, const std::string& name, const std::string& value) {
        platform::registry::setString(Hive::LocalMachine, key, name, value);
    };
    reg("Software\\Orvalis", "system", "test");
    platform::registry::setDword(Hive::LocalMachine, "Software\\Orvalis", "UiScriptAllowed", 1);
    reg("Software\\Orvalis\\Kalp\\CA\\test", "DN", bank::caDistinguishedName(pkiOptions));
    reg("Software\\Orvalis\\TolvActiveX\\test", "SignerSubOID", "77");
    reg("Software\\Orvalis\\TolvActiveX", "LogDir", (root / "logs").string());
    // Zero keeps OCSP checking on, so the OCSP round trip happens and can be timed.
    platform::registry::setDword(Hive::LocalMachine, "Software\\Orvalis\\TolvActiveX", "DontUseOcsp", 0);
    platform::certstore::addCertificate(platform::certstore::Location::LocalMachine, "ROOT", pki.root.certificate);
    // Loaded once before the rounds and unloaded only after the responder is stopped.
    loadControlModule();

    bank::CardOptions cardOptions;
    cardOptions.modulePath = softhsm;
    bank::Card card;
    // A returned error means the card could not be made.
    if (auto error = bank::makeCard(pki, cardOptions, card)) {
        std::fprintf(stderr, "epayment_bench: card: %s\n", error->c_str());
        return 1;
    }
    // Registers the SoftHSM2 module as the smart card provider and then the card; the register
    // step's output is discarded.
    if (std::system(("'" + bin + "/qorda-card' provider 'Qorda Smart Card Provider' " + softhsm + " && '" + bin +
                     "/qorda-card' register > /dev/null")
                        .c_str()) != 0)
        return fail("qorda-card register"), 1;

    // The loopback OCSP responder.
    write(root / "ocsp/index.txt", bank::ocspIndexLine(pki.server.certificate, false));
    write(root / "ocsp/root.der", bytesText(pki.root.certificate));
    write(root / "ocsp/responder.der", bytesText(pki.responder.certificate));
    write(root / "ocsp/responder.key", bytesText(bank::privateKeyPem(pki.responder.key.get())));
    const std::string folder = (root / "ocsp").string();
    // The responder is given PEM files, so the DER certificates are converted first.
    if (std::system(("openssl x509 -inform DER -in " + folder + "/root.der -out " + folder +
                     "/root.pem && openssl x509 -inform DER -in " + folder + "/responder.der -out " + folder +
                     "/responder.pem")
                        .c_str()) != 0)
        return 1;
    // The child becomes the responder process; _exit(127) ends it if exec fails, without running
    // the parent's cleanup.
    const pid_t responder = fork();
    if (responder == 0) {
        execlp("python3", "python3", (bin + "/qorda-ocsp-responder").c_str(), "--index",
               (folder + "/index.txt").c_str(), "--ca", (folder + "/root.pem").c_str(), "--signer",
               (folder + "/responder.pem").c_str(), "--key", (folder + "/responder.key").c_str(), "--port-file",
               (folder + "/port").c_str(), "--lifetime", "300", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Waits up to 100 × 50 ms = 5 s for the responder to write its port; if no port file appears,
    // port stays empty.
    for (int i = 0; i < 100 && !fs::exists(folder + "/port"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream portFile(folder + "/port");
    std::string port;
    portFile >> port;
    // The control finds the loopback responder through this URI.
    reg("Software\\Orvalis\\Kalp\\OCSP\\test", "URI", "http://127.0.0.1:" + port + "/");

    bank::MessageOptions messageOptions;
    messageOptions.payments = 30;
    auto fields = bank::messageFields(pki, messageOptions, card.authenticationCertificate);
    // The message is built only when the fields were built; either step failing ends the run.
    auto message = fields ? bank::signedMessage(pki, *fields) : std::nullopt;
    if (!message) return fail("message"), 1;
    // An encoding failure yields empty text, which the request then receives.
    const std::string text = encodeBase64(*message).value_or("");

    std::vector<double> totals, tokens, signatures, ocsps, owns;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        // Each round's scripted dialogs consume the agreement and then the PIN twice, so the file
        // is rewritten before every request.
        write(root / "ui-script.txt", std::string("agree\n") + kPin + "\n" + kPin + "\n");
        setenv("QORDA_UI_SCRIPT", (root / "ui-script.txt").c_str(), 1);
        ExternalTimes times;
        // Token and OCSP times are collected into this round's times until the call with nullptr
        // stops the collection.
        collectExternalTimes(&times);
        ScriptedSigningDialogs dialogs;
        std::string reply;
        const auto start = Clock::now();
        const int code = signEPayment(text, dialogs, reply);
        // Only signEPayment is timed; reply verification is left out.
        const auto total = Clock::now() - start;
        collectExternalTimes(nullptr);
        if (code != 0) {
            std::fprintf(stderr, "epayment_bench: TolvSignEPayment returned %d\n", code);
            ok = false;
            break;
        }
        auto replyBytes = decodeBase64(reply);
        bank::VerifiedReply verified;
        // A nonzero verifyReply counts as a refusal; this round's times are still recorded and the
        // loop stops at its next check.
        if (!replyBytes || bank::verifyReply(pki, *fields, *message, *replyBytes, verified)) ok = fail("reply refused");
        totals.push_back(ms(total));
        tokens.push_back(ms(times.token));
        signatures.push_back(ms(times.signatures));
        ocsps.push_back(ms(times.ocsp));
        // The signatures are part of the token calls, so only token and OCSP time are subtracted
        // to get the control's own time.
        owns.push_back(ms(total - times.token - times.ocsp));
    }
    // The responder is stopped and reaped before the folder holding its files is removed.
    kill(responder, SIGTERM);
    waitpid(responder, nullptr, 0);
    unloadControlModule();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (!ok) return 1;

    const double total = median(totals);
    const double own = median(owns);
    std::printf("TolvSignEPayment, 30 payments, %d rounds (median)\n", kRounds);
    std::printf("  whole request            %8.1f ms\n", total);
    std::printf("  two token signatures     %8.1f ms  (%.0f%%)\n", median(signatures),
                100.0 * median(signatures) / total);
    std::printf("  all token calls          %8.1f ms  (%.0f%%, the signatures and PIN included)\n", median(tokens),
                100.0 * median(tokens) / total);
    std::printf("  OCSP round trip          %8.1f ms  (%.0f%%)\n", median(ocsps), 100.0 * median(ocsps) / total);
    // The target is strict: own time equal to half of the total is reported as NOT MET.
    std::printf("  the control's own work   %8.1f ms  (%.0f%%)  target: under 50%%: %s\n", own, 100.0 * own / total,
                own < total / 2 ? "met" : "NOT MET");
    return 0;
}
