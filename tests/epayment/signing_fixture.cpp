/*
 * Builds the test workstation for the signing tests: one shared bank PKI per process, a per-test
 * registry, certificate store and SoftHSM2 token configuration, and a card registered through the
 * project's command-line tool. SetUp runs the base environment first, because everything it writes
 * lands under the folders that the base creates. makeCard, fields, messageText, sign and verify
 * are meant to be called in that order: the card certificates feed the message fields, the fields
 * feed the signed text, and the reply from sign is checked against the same fields. startOcsp and
 * stopOcsp start and end a child responder process, and TearDown stops it before the test folder
 * is removed.
 */
#include "signing_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "epayment/base64.h"
#include "epayment/control_log.h"
#include "epayment/signing_dialogs.h"
#include "epayment/signing_flow.h"
#include "platform/certstore/cert_store.h"
#include "platform/registry/registry.h"

namespace epayment::test {

namespace {

namespace cs = platform::certstore;
using platform::registry::Hive;

// A function-local static, so the PKI is built on first use and outlives every suite in the
// process; TearDownTestSuite leaves it in place, and later suites reuse it instead of generating
// keys again.
std::unique_ptr<bank::BankPki>& sharedPki() {
    static std::unique_ptr<bank::BankPki> pki;
    return pki;
}

}  // namespace

void SigningTest::SetUpTestSuite() {
    // Only the first suite builds the PKI; each later suite finds the pointer already set.
    if (!sharedPki()) {
        bank::PkiOptions options;
        options.keyBits = 1024;
        sharedPki() = std::make_unique<bank::BankPki>(bank::makeBankPki(options));
    }
}

void SigningTest::TearDownTestSuite() {}

bank::BankPki& SigningTest::pki() { return *sharedPki(); }

std::string SigningTest::binary(const std::string& name) { return std::string(QORDA_BIN_DIR) + "/" + name; }

// Returns the exit code only when the shell exited normally; a failed popen or a command ended by
// a signal both give -1. Output is read to end of file before pclose, so a command that writes a
// lot cannot block on a full pipe.
int SigningTest::run(const std::string& commandLine, std::string* out) {
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    std::string text;
    // Reads in 4096-byte chunks and appends exactly n bytes each time, so output containing zero
    // bytes is kept whole.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int status = pclose(pipe);
    // The caller's string is only written when a pointer is given, and it gets stdout only;
    // callers append 2>&1 to capture errors as well.
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SigningTest::setMachineString(const std::string& key, const std::string& name, const std::string& value) {
    ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, key, name, value));
}

void SigningTest::setMachineNumber(const std::string& key, const std::string& name, uint32_t value) {
    ASSERT_TRUE(platform::registry::setDword(Hive::LocalMachine, key, name, value));
}

void SigningTest::SetUp() {
    EPaymentTest::SetUp();
    // The module path is a build-time constant, and makeCard and the provider registration fall
    // back to it.
    softhsm_ = QORDA_SOFTHSM_MODULE;
    setControlNumber("LogLevel", 2);
    // The log configuration is reloaded after LogLevel is written, so the new level applies to
    // this test.
    loadLogConfiguration();
    setMachineString("Software\\Orvalis", "system", "test");
    setMachineNumber("Software\\Orvalis", "UiScriptAllowed", 1);
    bank::PkiOptions options;
    setMachineString("Software\\Orvalis\\Kalp\\CA\\test", "DN", bank::caDistinguishedName(options));
    setMachineString("Software\\Orvalis\\TolvActiveX\\test", "SignerSubOID", "77");
    // The root goes into the machine ROOT store so the signing code can find the CA that the DN
    // written just above names.
    ASSERT_TRUE(cs::addCertificate(cs::Location::LocalMachine, "ROOT", pki().root.certificate));
    std::filesystem::create_directories(root_ / "tokens");
    writeFile(root_ / "softhsm2.conf", "directories.tokendir = " + (root_ / "tokens").string() +
                                           "\nobjectstore.backend = file\nlog.level = ERROR\n");
    // SoftHSM2 reads this variable for its token folder, so each test's tokens live under its own
    // root_ and resetCard can remove them.
    setenv("SOFTHSM2_CONF", (root_ / "softhsm2.conf").c_str(), 1);
    setenv("P11DOUBLE_MODULE", softhsm_.c_str(), 1);
    // The environment is shared by the whole process, so switches left by a test that used the
    // double are cleared here before any card work.
    unsetenv("P11DOUBLE_CARD_REMOVED");
    unsetenv("P11DOUBLE_FAIL");
    unsetenv("P11DOUBLE_FAIL_FROM");
    unsetenv("P11DOUBLE_CALLS");
    setenv("QORDA_UI_JOURNAL", (root_ / "ui-journal.txt").c_str(), 1);
    // The provider is registered against plain SoftHSM2; useCardDouble later registers it again
    // with the double in front.
    ASSERT_EQ(run(binary("qorda-card") + " provider '" + kProvider + "' " + softhsm_), 0);
}

void SigningTest::stopOcsp() {
    // Resets responder_ to -1 after reaping the child, so a second call (for example from TearDown
    // after a test already stopped it) only removes the folder.
    if (responder_ > 0) {
        kill(responder_, SIGTERM);
        waitpid(responder_, nullptr, 0);
        responder_ = -1;
    }
    std::filesystem::remove_all(root_ / "ocsp");
}

// Clears the token store and the user's certificate store without touching the machine stores, so
// the CA installed by SetUp stays.
void SigningTest::resetCard() {
    std::filesystem::remove_all(root_ / "tokens");
    std::filesystem::create_directories(root_ / "tokens");
    std::filesystem::remove_all(root_ / "user" / "certstore");
}

void SigningTest::TearDown() {
    // Stopped before the base TearDown removes root_, which still holds the responder's files.
    stopOcsp();
    unsetenv("QORDA_UI_SCRIPT");
    setSigningClock(nullptr);
    EPaymentTest::TearDown();
}

// The options are taken by value because the module path and key size are overwritten here. An
// empty module means SoftHSM2.
void SigningTest::makeCard(bank::CardOptions options, const std::string& module) {
    options.modulePath = module.empty() ? softhsm_ : module;
    options.keyBits = 1024;
    auto error = bank::makeCard(pki(), options, card_);
    // error is an optional message; when the assertion fails it holds a value, so dereferencing it
    // for the failure text is valid.
    ASSERT_FALSE(error) << *error;
    std::string out;
    ASSERT_EQ(run(binary("qorda-card") + " register 2>&1", &out), 0) << out;
}

void SigningTest::useCardDouble() {
    ASSERT_EQ(run(binary("qorda-card") + " provider '" + kProvider + "' " + binary("libp11-double.so")), 0);
}

// On failure the EXPECT records the error but the test goes on with default-constructed fields
// instead of stopping.
builder::MessageFields SigningTest::fields(bank::MessageOptions options) {
    auto made = bank::messageFields(pki(), options, card_.authenticationCertificate);
    EXPECT_TRUE(made);
    return made ? *made : builder::MessageFields{};
}

std::string SigningTest::messageText(const builder::MessageFields& fields, EVP_PKEY* signer) {
    // A null signer means the PKI's server key, which matches the server certificate in default
    // fields; tests pass another key to make a mismatching signature.
    auto message = builder::buildSignedMessage(fields, signer ? signer : pki().server.key.get());
    EXPECT_TRUE(message);
    return message ? encodeBase64(*message).value_or("") : std::string();
}

// The script is written anew on each call, one entry per line. For example, {"agree", "123456",
// "123456"} gives "agree\n123456\n123456\n". The scripted dialogs read the file through
// QORDA_UI_SCRIPT, and TearDown clears that variable.
int SigningTest::sign(const std::string& text, const std::vector<std::string>& script, std::string& reply) {
    std::string lines;
    for (const auto& line : script) lines += line + "\n";
    writeFile(root_ / "ui-script.txt", lines);
    setenv("QORDA_UI_SCRIPT", (root_ / "ui-script.txt").c_str(), 1);
    ScriptedSigningDialogs dialogs;
    return signEPayment(text, dialogs, reply);
}

std::optional<std::string> SigningTest::verify(const builder::MessageFields& fields, const std::string& text,
                                               const std::string& reply, bank::VerifiedReply* verified) {
    // Both the message and the reply arrive as base64 text; if either fails to decode, the bank
    // check is skipped and "not base64" is returned as the reason.
    auto message = decodeBase64(text);
    auto replyBytes = decodeBase64(reply);
    if (!message || !replyBytes) return "not base64";
    // A local result is used when the caller does not ask for the details, so verifyReply always
    // has a target.
    bank::VerifiedReply local;
    return bank::verifyReply(pki(), fields, *message, *replyBytes, verified ? *verified : local);
}

std::string SigningTest::indexFor(bool revoked) const { return bank::ocspIndexLine(pki().server.certificate, revoked); }

void SigningTest::startOcsp(const std::string& mode, const std::string& index) {
    const auto folder = root_ / "ocsp";
    std::filesystem::create_directories(folder);
    writeFile(folder / "index.txt", index);
    // Only the key branch is used below: the private key is turned into PEM text and written out
    // as is.
    auto pem = [&](const std::string& name, const builder::Bytes& der, bool key, EVP_PKEY* pkey) {
        if (key) {
            auto text = bank::privateKeyPem(pkey);
            writeFile(folder / name, std::string(text.begin(), text.end()));
        } else {
            writeFile(folder / name, std::string(der.begin(), der.end()));
        }
    };
    pem("responder.key", {}, true, pki().responder.key.get());
    // PEM certificates through openssl, as the responder reads them.
    writeFile(folder / "root.der", std::string(pki().root.certificate.begin(), pki().root.certificate.end()));
    writeFile(folder / "responder.der",
              std::string(pki().responder.certificate.begin(), pki().responder.certificate.end()));
    // The responder needs PEM certificates, so the DER files are converted by the openssl command
    // line; the && means a failed first conversion skips the second and fails the assertion.
    ASSERT_EQ(run("openssl x509 -inform DER -in " + (folder / "root.der").string() + " -out " +
                  (folder / "root.pem").string() + " && openssl x509 -inform DER -in " +
                  (folder / "responder.der").string() + " -out " + (folder / "responder.pem").string()),
              0);
    const auto portFile = folder / "port";
    // In the child (pid 0) the process is replaced by the Python responder. The parent keeps the
    // pid so stopOcsp can signal and reap it.
    responder_ = fork();
    if (responder_ == 0) {
        execlp("python3", "python3", binary("qorda-ocsp-responder").c_str(), "--index", (folder / "index.txt").c_str(),
               "--ca", (folder / "root.pem").c_str(), "--signer", (folder / "responder.pem").c_str(), "--key",
               (folder / "responder.key").c_str(), "--mode", mode.c_str(), "--port-file", portFile.c_str(),
               "--lifetime", "120", static_cast<char*>(nullptr));
        // Reached only if execlp fails; _exit leaves the child without running the parent's test
        // teardown or flushing its buffers.
        _exit(127);
    }
    // The responder writes its chosen port to this file. waitForFile polls for about ten seconds,
    // and an empty result means it never started.
    const std::string port = waitForFile(portFile);
    ASSERT_FALSE(port.empty());
    setMachineString("Software\\Orvalis\\Kalp\\OCSP\\test", "URI", "http://127.0.0.1:" + port + "/ocsp");
    setControlNumber("DontUseOcsp", 0);
}

}  // namespace epayment::test
