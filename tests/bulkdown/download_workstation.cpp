/*
 * Prepares a machine for end-to-end download tests and drives it through shell commands. SetUp
 * writes the registry values the programs read, registers the control library, and trusts the
 * build's signing root and the test authority. A test then builds an archive with makeArchive,
 * serves it with startBank, and runs page scripts through page, which captures each script's exit
 * status and output. makeArchive must run before startBank, and startBank before startDownload or
 * chunkRequests, because those use archive and bank. TearDown drops the bank and then waits for
 * any launched program to release its named mutex.
 */
#include "tests/bulkdown/download_workstation.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/certstore/cert_store.h"
#include "platform/registry/registry.h"
#include "platform/sync/named_mutex.h"
#include "transfer-common/parameter_file.h"

namespace bulkdown_tests {
namespace {

namespace reg = platform::registry;
// Registry key, in the local-machine hive, that holds every value the fixture writes.
constexpr const char* kOrvalis = "Software\\Orvalis";

std::string binary(const std::string& name) { return std::string(QORDA_BIN_DIR) + "/" + name; }

// Sends stdout and stderr to the files scratch.out and scratch.err and reads them back. status is
// the exit code when the shell exited normally, and -1 otherwise, including when system itself
// fails.
PageRun runCommand(const std::string& commandLine, const fs::path& scratch) {
    const fs::path out = scratch.string() + ".out";
    const fs::path err = scratch.string() + ".err";
    int raw = std::system((commandLine + " >'" + out.string() + "' 2>'" + err.string() + "'").c_str());
    PageRun result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = qtest::readText(out);
    result.err = qtest::readText(err);
    return result;
}

}  // namespace

// Makes a double-quoted JavaScript literal for page scripts by escaping only quotes and
// backslashes: a\b"c becomes "a\\b\"c".
std::string js(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string randomText(std::size_t size, unsigned seed) {
    std::vector<unsigned char> bytes = qtest::patternBytes(size, seed);
    return std::string(bytes.begin(), bytes.end());
}

// Creates a new two-day self-signed RSA certificate for each name and adds its DER bytes to the
// machine ROOT store. Both passes reuse the same key and certificate files, overwriting them.
void DownloadWorkstation::installProductionRoots() {
    for (const char* name : {"LuxTrust Global Root", "LuxTrust Global Root 2"}) {
        fs::path key = env.root / "root.key", der = env.root / "root.der";
        std::string command = std::string("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=") + name +
                              "' -keyout '" + key.string() + "' -outform DER -out '" + der.string() +
                              "' >/dev/null 2>&1";
        // A failed ASSERT here returns from installProductionRoots only, so the calling test goes
        // on running unless it checks for fatal failures.
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_TRUE(platform::certstore::addCertificate(platform::certstore::Location::LocalMachine, "ROOT",
                                                        qtest::readBytes(der)));
    }
}

void DownloadWorkstation::SetUp() {
    ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, kOrvalis, "InstallRoot", QORDA_BIN_DIR));
    ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, kOrvalis, "LogDir", (env.root / "log").string()));
    ASSERT_TRUE(reg::setDword(reg::Hive::LocalMachine, kOrvalis, "DebugMode", 1));
    // Every test starts with the system value "test"; tests that need another one call setSystem
    // after SetUp.
    setSystem("test");
    PageRun registered = runCommand(binary("qorda-regsvr") + " " + binary("libQordaBulkdownActiveX.so"),
                                    env.root / "regsvr");
    ASSERT_EQ(registered.status, 0) << registered.err;
    // The build's signing root, so that the launcher trusts the signed program.
    fs::path signingRoot = fs::path(QORDA_BIN_DIR).parent_path() / "signing" / "dev-root-ca.cer";
    ASSERT_TRUE(platform::certstore::addCertificate(platform::certstore::Location::LocalMachine, "ROOT",
                                                    qtest::readBytes(signingRoot)));
    // installAndExportCa returns an empty path when it fails.
    ASSERT_FALSE(qtest::installAndExportCa(qtest::velmarAuthority(), env.root).empty());
    destination = env.root / "inbox";
    fs::create_directories(destination);
}

void DownloadWorkstation::TearDown() {
    // No program outlives its test: it ends by itself once its bank is gone.
    bank.reset();
    EXPECT_TRUE(waitProgramEnded());
}

void DownloadWorkstation::setSystem(const std::string& value) {
    ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, kOrvalis, "System", value));
}

// Deletes and recreates the content folder, so files from an earlier call never reach the new
// archive. Each name is single-quoted and added after -C, so tar stores plain names without the
// folder.
void DownloadWorkstation::makeArchive(const std::vector<std::pair<std::string, std::string>>& files) {
    fs::path content = env.root / "content";
    fs::remove_all(content);
    fs::create_directories(content);
    std::string names;
    for (const auto& [name, text] : files) {
        qtest::writeText(content / name, text);
        names += " '" + name + "'";
    }
    archive = env.root / "archive.tar.gz";
    std::string command = "tar -czf '" + archive.string() + "' -C '" + content.string() + "'" + names;
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// settings is taken by value so the archive path and the 4096-byte chunk size can be added to the
// caller's list.
void DownloadWorkstation::startBank(std::vector<std::string> settings) {
    settings.push_back("download_file=" + archive.string());
    settings.push_back("download_chunk_size=" + std::to_string(kChunkSize));
    bank = std::make_unique<qtest::BankServer>(qtest::velmarAuthority(), env.root / "bank", settings);
}

// The script goes to page.js, and its output goes to page.js.out and page.js.err.
PageRun DownloadWorkstation::page(const std::string& script) {
    fs::path file = env.root / "page.js";
    qtest::writeText(file, script);
    return runCommand(binary("qorda-page") + " '" + file.string() + "'", file);
}

// The script creates the control, sets the destination, calls the start method with the
// authentication URL, the download URL, the token and "EN", and prints the result. One trailing
// newline is removed, so a printed 0 comes back as "0".
std::string DownloadWorkstation::startDownload(bool silent, const std::string& token) {
    std::string method = silent ? "StartDownloadSSOSilent" : "StartDownloadSSO";
    PageRun run = page(
        "var d = new ActiveXObject('QORDABULKDOWNACTIVEX.QordaBulkdownActiveXCtrl.1');\n"
        "d.SetDestinationDirectory(" +
        js(destination.string()) +
        ");\n"
        "print(d." +
        method + "(" + js(bank->url("/auth")) + ", " + js(bank->url("/download")) + ", " + js(token) + ", 'EN'));\n");
    EXPECT_EQ(run.status, 0) << run.err;
    if (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
    return run.out;
}

std::string DownloadWorkstation::pageStatus() {
    PageRun run = page("print(new ActiveXObject('QORDABULKDOWNACTIVEX.QordaBulkdownActiveXCtrl.1').GetStatus());\n");
    EXPECT_EQ(run.status, 0) << run.err;
    if (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
    return run.out;
}

bool DownloadWorkstation::programRuns() const { return platform::sync::namedMutexExists("BulkdownMutexName"); }

// The first wait ends at once when the state is anything but "Invoked", and its result is ignored.
// The second allows up to 60 s for the mutex to disappear.
bool DownloadWorkstation::waitProgramEnded() {
    // A program just started by the launcher may not hold its mutex yet: it writes "Idle" after.
    waitFor([this] { return programRuns() || state() != "Invoked"; }, std::chrono::seconds(30));
    return waitFor([this] { return !programRuns(); }, std::chrono::seconds(60));
}

// The path depends on the scratch temp folder, whether protected mode applies, and the direction,
// so it matches what the launcher and program compute.
std::string DownloadWorkstation::parameterFilePath() const {
    return transfer::parameterFilePathFor(env.temp.string(), transfer::protectedModeApplies(),
                                          transfer::Direction::Download);
}

// Maps the stored state to its word. When there is no word, the GNU ?: extension supplies an empty
// string.
std::string DownloadWorkstation::state() const {
    return transfer::stateWord(transfer::Direction::Download, transfer::readState(transfer::ParameterFile{
                                                                  parameterFilePath(), transfer::Direction::Download}))
               ?: "";
}

// Walks the temp folder recursively and skips the parameter file, its ".lock" companion and
// directories. What remains comes back as paths relative to the temp folder.
std::vector<std::string> DownloadWorkstation::leftInTemporaryFolder() const {
    std::vector<std::string> left;
    const fs::path ini = parameterFilePath();
    for (const auto& entry : fs::recursive_directory_iterator(env.temp)) {
        if (entry.path() == ini || entry.path() == fs::path(ini.string() + ".lock")) continue;
        if (entry.is_directory()) continue;
        left.push_back(fs::relative(entry.path(), env.temp).string());
    }
    return left;
}

// Keeps only the records whose service is "download" and whose event is "chunk". The count check
// keeps at() from throwing on records that have no service field.
std::vector<qtest::Record> DownloadWorkstation::chunkRequests() const {
    std::vector<qtest::Record> chunks;
    for (const auto& record : bank->records())
        if (record.count("service") && record.at("service") == "download" && record.at("event") == "chunk")
            chunks.push_back(record);
    return chunks;
}

}  // namespace bulkdown_tests
