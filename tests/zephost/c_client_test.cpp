// The library used from C.
#include "host_fixture.h"

#include <cstring>

// Defined in c_client.c, which is compiled as C; extern "C" gives the name C linkage so this C++
// test links to it.
extern "C" int c_client_session(int port, unsigned char random8[8], char version81[81]);

namespace zeptest {
namespace {

TEST(CClient, CallsThroughThePlainCHeader) {
    TestHost host;
    // The replies are queued in the order the session makes its calls: random value, version text,
    // allocated text, then a two-byte hash blob.
    host.push(Reply::ok({rawField("RANDOM!!")}));
    host.push(Reply::ok({textField("ZEP 2.6")}));
    host.push(Reply::ok({textField("sks")}));
    host.push(Reply::ok({rawField("h!")}));
    unsigned char random[8] = {};
    char version[81] = {};
    EXPECT_EQ(c_client_session(host.port(), random, version), 0);
    EXPECT_EQ(std::memcmp(random, "RANDOM!!", 8), 0);
    EXPECT_STREQ(version, "ZEP 2.6");
}

}  // namespace
}  // namespace zeptest
