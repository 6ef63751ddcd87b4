// A page in headless Chromium calls a small method of the configuration checker (GetSPVersion)
// 1,000 times, each awaited before the next: page -> extension -> qorda-bridge -> control -> page.
// Alternated with it, in the same page and run, 1,000 echo requests that cross the same channel
// (page, content script, background worker, native messaging, host) without a control. Prints both
// medians and their ratio; the target is a method call at most 1.5 times the echo.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/bridge-browser/browser_harness.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCalls = 1000;
constexpr double kTargetRatio = 1.5;

std::string bin(const std::string& name) { return std::string(QORDA_BIN_DIR) + "/" + name; }

int fail(const std::string& why) {
    std::fprintf(stderr, "bridge_browser_bench: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main() {
    if (std::string missing = bridge_browser::missingBrowserParts(); !missing.empty()) return fail(missing);

    char pattern[] = "/tmp/qorda-bridge-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return fail("cannot make a temporary folder");
    const fs::path root = pattern;
    for (const char* sub : {"machine", "user", "tmp", "run"}) fs::create_directories(root / sub);
    ::setenv("QORDA_MACHINE_DIR", (root / "machine").c_str(), 1);
    ::setenv("QORDA_USER_DIR", (root / "user").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");

    int status = 1;
    {
        const std::string registration = bin("qorda-regsvr") + " " + bin("libQordaConfigChecker.so") + " >/dev/null";
        bridge_browser::BrowserWorkstation browser(root / "browser");
        if (std::system(registration.c_str()) != 0) {
            status = fail("cannot register the configuration checker");
        } else if (!browser.problem().empty()) {
            status = fail(browser.problem());
        } else {
            bridge_browser::DriverRun run = browser.run("bench", {std::to_string(kCalls)});
            const auto& result = run.result;
            if (run.status != 0 || !result.is_object() || result.value("ready", false) != true) {
                status = fail("the page did not run:\n" + run.out + run.err);
            } else {
                const double method = result["methodMedianMs"].get<double>();
                const double echo = result["echoMedianMs"].get<double>();
                const double ratio = method / echo;
                std::printf("page -> control -> page, GetSPVersion, median of %d: %.3f ms\n", kCalls, method);
                std::printf("page -> host echo -> page,             median of %d: %.3f ms\n", kCalls, echo);
                std::printf("page clock: %s\n", result.value("isolated", false) ? "cross-origin isolated (microseconds)"
                                                                                : "coarse (a tenth of a millisecond)");
                std::printf("ratio %.2f (target at most %.1f): %s\n", ratio, kTargetRatio,
                            ratio <= kTargetRatio ? "met" : "NOT MET");
                status = 0;
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
