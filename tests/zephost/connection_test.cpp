// Connecting (address, configuration file, refusal, connect deadline) and housekeeping.
#include "host_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zeptest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A non-null marker that is never dereferenced: a failing connect must leave it in place rather
// than overwrite it, even with null.
ZepContext* const kUntouched = reinterpret_cast<ZepContext*>(0x1);

// A temporary folder for configuration files, removed afterwards.
class ConnectionTest : public HostTest {
protected:
    // mkdtemp rewrites the XXXXXX in place, so afterwards pattern holds the created folder's path.
    // The default reply answers any request with an eight-byte raw field.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zephost-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        host.setDefault(Reply::ok({rawField("12345678")}));
    }
    // Drops the process-wide context opened by ZepConnect before the base class disconnects the
    // per-test context, and only then removes the configuration folder.
    void TearDown() override {
        ZepDisconnect();
        HostTest::TearDown();
        std::filesystem::remove_all(folder);
    }
    // Every call overwrites the same zephost.cfg. The temporary ofstream is flushed and closed at
    // the end of its statement, before the path is returned.
    std::string writeConfig(const std::string& text) {
        const std::string path = folder + "/zephost.cfg";
        std::ofstream(path) << text;
        return path;
    }
    std::string folder;
};

// A loopback port where nobody listens.
uint16_t closedPort() {
    // Starting and stopping a host yields a loopback port that was just bound and is now free, so
    // a connect to it is refused.
    TestHost gone;
    const uint16_t port = gone.port();
    gone.stop();
    return port;
}

// The file's second word is the live host's port, while the argument names a closed port. One
// connection on the host shows the file's number was used.
TEST_F(ConnectionTest, ConfigurationFilePortReplacesTheArgument) {
    const std::string path = writeConfig("hostword " + std::to_string(host.port()) + "\n");
    ASSERT_EQ(ZepConnect_r(&context, path.c_str(), closedPort(), "127.0.0.1", 1, 1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ZepRdVal_r(context, nullptr), 0);
    EXPECT_EQ(host.connections(), 1);
}

// A file whose only word is not a number leaves the port argument in effect. The host name
// localhost is also accepted here.
TEST_F(ConnectionTest, ConfigurationFileWithoutNumberKeepsThePort) {
    const std::string path = writeConfig("onlyaword\n");
    ASSERT_EQ(ZepConnect_r(&context, path.c_str(), host.port(), "localhost", 1, 1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ZepRdVal_r(context, nullptr), 0);
}

TEST_F(ConnectionTest, ConnectFailuresLeaveThePlaceUnchanged) {
    const std::string missing = folder + "/absent.cfg";
    struct Case {
        const char* name;
        const char* config;
        uint16_t port;
        int32_t expected;
    } cases[] = {
        {"configuration file missing", missing.c_str(), host.port(), ZEP_E_CONFIG},
        // Loopback reports the refusal after the wait: the raw WSAECONNREFUSED.
        {"refused", nullptr, closedPort(), int32_t(0x80000000u | 10061)},
    };
    // Each case passes 2 as the retry count. Either failure must still return its own code and
    // leave place holding the marker.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZepContext* place = kUntouched;
        EXPECT_EQ(ZepConnect_r(&place, c.config, c.port, "127.0.0.1", 1, 1, 2, nullptr, nullptr), c.expected);
        EXPECT_EQ(place, kUntouched);
    }
}

TEST_F(ConnectionTest, ConnectDeadlineGivesTheTimeOutResult) {
    // A listener that never accepts: once its queue is full, new connections hang.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    // Binding to port 0 let the kernel choose a port; getsockname reads it back into address for
    // the connects below.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::vector<int> fillers;
    // Non-blocking connects return at once while they take up the listener's queue; their results
    // are not checked.
    for (int i = 0; i < 3; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    // A 50 ms pause gives the kernel time to queue the filler connections before the timed connect
    // starts.
    usleep(50000);

    ZepContext* place = kUntouched;
    const auto start = Clock::now();
    EXPECT_EQ(ZepConnect_r(&place, nullptr, ntohs(address.sin_port), "127.0.0.1", 1, 1, 0, nullptr, nullptr),
              int32_t(0x800003ECu));
    const auto elapsed = Clock::now() - start;
    // The window from 900 to 1500 ms shows that the call waited about one second and then gave up,
    // rather than failing at once or hanging.
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 1500ms);
    EXPECT_EQ(place, kUntouched);
    for (int fd : fillers) close(fd);
    close(listener);
}

TEST_F(ConnectionTest, ProcessWideContext) {
    unsigned char value[8];
    // Before any ZepConnect, both process-wide calls find no context.
    EXPECT_EQ(ZepSetAuthCode(nullptr, nullptr), ZEP_E_NOCONTEXT);
    EXPECT_EQ(ZepRdVal(value), ZEP_E_NOCONTEXT);

    // Without a configuration file the port is 0, where nothing can be reached.
    EXPECT_EQ(ZepConnect(nullptr, "127.0.0.1", 1), int32_t(0x80000000u | 10061));
    // A failed ZepConnect leaves no process-wide context behind.
    EXPECT_EQ(ZepRdVal(value), ZEP_E_NOCONTEXT);

    const std::string path = writeConfig("x " + std::to_string(host.port()));
    // The high bits of 0x10001 must be ignored, and the call succeeds because the configuration
    // file supplies the host's port.
    ASSERT_EQ(ZepConnect(path.c_str(), "127.0.0.1", 0x10001), 0);  // low 16 bits: 1 s
    EXPECT_EQ(ZepSetAuthCode(nullptr, nullptr), 0);
    EXPECT_EQ(ZepRdVal(value), 0);
    EXPECT_EQ(std::string(value, value + 8), "12345678");
    // A second connect replaces the first connection.
    ASSERT_EQ(ZepConnect(path.c_str(), "127.0.0.1", 1), 0);
    EXPECT_EQ(ZepRdVal(value), 0);
    // Two connections on the host show that the second ZepConnect opened a new connection instead
    // of reusing the first.
    EXPECT_EQ(host.connections(), 2);

    EXPECT_EQ(ZepDisconnect(), 0);
    // After ZepDisconnect the process-wide calls again report that there is no context.
    EXPECT_EQ(ZepRdVal(value), ZEP_E_NOCONTEXT);
}

TEST_F(ConnectionTest, Housekeeping) {
    EXPECT_EQ(ZepInit(), 0);
    // Disconnecting a null context returns 0, while calls that need a context report
    // ZEP_E_NOCONTEXT for null.
    EXPECT_EQ(ZepDisconnect_r(nullptr), 0);
    EXPECT_EQ(ZepSetAuthCode_r(nullptr, nullptr, nullptr), ZEP_E_NOCONTEXT);
    EXPECT_EQ(ZepRdVal_r(nullptr, nullptr), ZEP_E_NOCONTEXT);

    char* text = nullptr;
    // ZepMemFree accepts a holder whose pointer is null and a null holder. After freeing a
    // malloc'd block it sets the holder to null.
    ZepMemFree(&text);
    EXPECT_EQ(text, nullptr);
    ZepMemFree(nullptr);
    text = static_cast<char*>(malloc(4));
    ZepMemFree(&text);
    EXPECT_EQ(text, nullptr);
}

}  // namespace
}  // namespace zeptest
