// The bridge in the system's Chromium, for the browser tests and the benchmark: a folder with the
// page server's self-signed certificate, a browser profile that registers the built qorda-bridge as
// the native host, a loopback port bound for the page server (its localhost origin put on the
// machine's allow-list), and runs of the playwright driver (run.mjs) against them.
//
// The workstation itself (QORDA_MACHINE_DIR and the other folders, the registered controls) is the
// caller's.
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace bridge_browser {

namespace fs = std::filesystem;

struct DriverRun {
    int status = -1;  // the driver's exit status; -1 when it was killed
    bool timedOut = false;
    std::string out;
    std::string err;
    nlohmann::json result;  // the "RESULT" line's JSON; null when there is none
    // Lines of the browser's standard error (where it passes on its hosts' own) that tell of a
    // fault in a host: the host's failure lines, and sanitizer reports.
    std::vector<std::string> hostFaults() const;
};

// What is missing for a browser run (Chromium, node, the driver's packages), or "".
std::string missingBrowserParts();

class BrowserWorkstation {
public:
    // Makes everything under `folder`; `problem()` says what failed.
    explicit BrowserWorkstation(const fs::path& folder);
    ~BrowserWorkstation();
    BrowserWorkstation(const BrowserWorkstation&) = delete;
    BrowserWorkstation& operator=(const BrowserWorkstation&) = delete;

    const std::string& problem() const { return problem_; }
    int port() const { return port_; }
    std::string allowedOrigin() const { return "https://localhost:" + std::to_string(port_); }

    // node run.mjs CONFIG SCENARIO ARGUMENTS...; killed after `limit`.
    DriverRun run(const std::string& scenario, const std::vector<std::string>& arguments = {},
                  std::chrono::seconds limit = std::chrono::seconds(150)) const;

private:
    fs::path folder_;
    std::string problem_;
    int listener_ = -1;
    int port_ = 0;
};

}  // namespace bridge_browser
