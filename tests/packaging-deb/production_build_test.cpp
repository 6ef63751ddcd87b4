// A production build refuses to configure while a deployment value keeps its development default,
// and names each one. Configure only: nothing is built.
#include <algorithm>
#include <string>
#include <vector>

#include "support.h"

namespace packaging_tests {
namespace {

// Every value a production configure must be given; the refusal test expects each named as "NAME:"
// exactly when it is left out.
const std::vector<std::string> kDeploymentValues = {"QORDA_SIGNING_KEY",         "QORDA_SIGNING_CERT",
                                                    "QORDA_PINNED_KEY_DIGESTS",  "QORDA_HOSTS_PRODUCTION",
                                                    "QORDA_HOSTS_CERTIFICATION", "QORDA_HOSTS_OTHER"};
// Starts with a space so it can be appended directly; the single quotes keep the semicolon list
// one shell word.
const std::string kHosts =
    " -DQORDA_HOSTS_PRODUCTION=online.bank.example"
    " -DQORDA_HOSTS_CERTIFICATION=beta.bank.example"
    " '-DQORDA_HOSTS_OTHER=test.bank.example;localhost'";

class ProductionBuild : public Scratch {
protected:
    void SetUp() override {
        Scratch::SetUp();
        key_ = dir() / "signing-key.pem";
        cert_ = dir() / "signing.pem";
        // A throwaway P-256 key and self-signed certificate; -nodes leaves the key unencrypted, so
        // configure can use it without a passphrase.
        RunResult made = sh(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "
            "'/CN=Production signing' -keyout " +
            key_.string() + " -out " + cert_.string());
        ASSERT_EQ(made.status, 0) << made.err;
    }
    // Configures the folders that define the signing values and the allowed hosts, with the given options.
    RunResult configure(const std::string& options) {
        // Configures only transfer-common and launchers with tests and benches off, so a run
        // configures just those folders; the build folder is always dir()/build.
        return sh(std::string(QORDA_CMAKE) + " -S " + QORDA_SOURCE_DIR + " -B " + (dir() / "build").string() +
                  " -G Ninja -DQORDA_PRODUCTION=ON -DQORDA_BUILD_TESTS=OFF -DQORDA_BUILD_BENCH=OFF"
                  " '-DQORDA_ONLY=transfer-common;launchers' " +
                  options);
    }
    fs::path key_, cert_;
};

TEST_F(ProductionBuild, RefusesEveryDevelopmentDefaultStillInUseAndNamesIt) {
    // Any syntactically complete digest list satisfies the check; its value is not used otherwise.
    const std::string pins = "-DQORDA_PINNED_KEY_DIGESTS=0123456789ABCDEF0123456789ABCDEF01234567";
    const std::string signing = "-DQORDA_SIGNING_KEY=" + key_.string() + " -DQORDA_SIGNING_CERT=" + cert_.string();
    struct Case {
        std::string options;
        std::vector<std::string> named;  // the values the refusal must name; the others it must not
    };
    // The first case gives nothing; each other case leaves out exactly one group and lists that
    // group's names.
    const Case cases[] = {
        {"", kDeploymentValues},
        {signing + kHosts, {"QORDA_PINNED_KEY_DIGESTS"}},
        {pins + " " + signing, {"QORDA_HOSTS_PRODUCTION", "QORDA_HOSTS_CERTIFICATION", "QORDA_HOSTS_OTHER"}},
        {pins + kHosts, {"QORDA_SIGNING_KEY", "QORDA_SIGNING_CERT"}},
    };
    for (const Case& c : cases) {
        // A fresh build folder per case, so cached values from the previous configure cannot fill
        // in the missing ones.
        fs::remove_all(dir() / "build");
        RunResult r = configure(c.options);
        EXPECT_NE(r.status, 0) << c.options;
        EXPECT_NE(r.err.find("Production build refused"), std::string::npos) << c.options << "\n" << r.err;
        for (const std::string& name : kDeploymentValues) {
            // Names are matched with a trailing colon, so a name only mentioned in passing does
            // not count.
            const bool named = r.err.find(name + ":") != std::string::npos;
            const bool expected = std::find(c.named.begin(), c.named.end(), name) != c.named.end();
            // Fails both when a missing value is not named and when a given one is.
            EXPECT_EQ(named, expected) << name << " with options: " << c.options << "\n" << r.err;
        }
    }
}

TEST_F(ProductionBuild, ConfiguresWhenEveryValueIsGivenButNotWithAMissingKeyFile) {
    // Leading space keeps the concatenation with the signing options one argument per value.
    const std::string pins = " -DQORDA_PINNED_KEY_DIGESTS=0123456789ABCDEF0123456789ABCDEF01234567" + kHosts;
    RunResult given = configure("-DQORDA_SIGNING_KEY=" + key_.string() + " -DQORDA_SIGNING_CERT=" + cert_.string() +
                                pins);
    EXPECT_EQ(given.status, 0) << given.err;

    // Clears the successful configure's cache so the bad key path is actually evaluated.
    fs::remove_all(dir() / "build");
    RunResult missing = configure("-DQORDA_SIGNING_KEY=" + (dir() / "no-such-key.pem").string() +
                                  " -DQORDA_SIGNING_CERT=" + cert_.string() + pins);
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("QORDA_SIGNING_KEY names no file"), std::string::npos) << missing.err;
}

TEST_F(ProductionBuild, DevelopmentBuildKeepsItsDefaults) {
    // Without QORDA_PRODUCTION the same folders configure with no deployment values given.
    RunResult r = sh(
        std::string(QORDA_CMAKE) + " -S " + QORDA_SOURCE_DIR + " -B " + (dir() / "build").string() +
        " -G Ninja -DQORDA_BUILD_TESTS=OFF -DQORDA_BUILD_BENCH=OFF '-DQORDA_ONLY=transfer-common;launchers'");
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace packaging_tests
