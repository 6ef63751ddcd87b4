// Deadlines, a host that closes or resets, and the reconnect-and-resend rule.
#include "host_fixture.h"

#include <chrono>

namespace zeptest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Drives ZepRdVal_r, ZepSetDateTime_r and ZepHashNxtStr_r against a scripted TestHost that can
// close, reset, stall or echo. Each test pushes replies in the order they should be served, makes
// one or more calls, then reads received() to check which bytes arrived and on which connection.
// Most cases connect with their own ZepConnect_r arguments, where the integer after the 1 and 2 is
// the retry budget. The checks hold that a resend carries byte-identical bytes on a fresh
// connection, and that one deadline bounds a whole exchange.
constexpr int32_t kResetResult = int32_t(0x80000000u | 54);  // WSAECONNRESET - 10000

class TransportTest : public HostTest {};

// A close must be reported as ZEP_E_CLOSED, both when no byte arrives and when the host sends two
// bytes of a header and then closes.
TEST_F(TransportTest, HostClosingDuringTheHeaderEndsTheExchangeAsClosed) {
    connect();
    host.push(Reply::closing());
    const auto start = Clock::now();
    EXPECT_EQ(ZepRdVal_r(context, nullptr), ZEP_E_CLOSED);
    EXPECT_LT(Clock::now() - start, 1s);  // not the 2 s exchange deadline

    // The context is released and cleared so the following connect() opens a new session for the
    // second scenario.
    ZepDisconnect_r(context);
    context = nullptr;
    connect();
    host.push(Reply::rawBytes({0x00, 0x00}, Reply::Then::Close));
    EXPECT_EQ(ZepRdVal_r(context, nullptr), ZEP_E_CLOSED);
}

// The reply is held back for 1500 ms, so the call must time out near 1 s. The 900–1400 ms window
// fails if the deadline were restarted on each read or skipped.
TEST_F(TransportTest, OneDeadlineCoversTheWholeExchange) {
    connect(0, 1);
    Reply late = Reply::ok({rawField("12345678")});
    late.delay = 1500ms;
    host.push(late);
    const auto start = Clock::now();
    EXPECT_EQ(ZepRdVal_r(context, nullptr), ZEP_E_TIMEOUT);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 1400ms);
}

// Each case queues `resets` resetting replies before a good default. Example: with retries 2 and 5
// resets, attempts 0, 1 and 2 all reset, giving kResetResult after 3 requests. With retries -1 and
// 4 resets, the fifth attempt is answered.
TEST_F(TransportTest, ResettingHostIsRetriedWithinTheBudgetWithTheSameBytes) {
    struct Case {
        const char* name;
        int32_t retries;
        int resets;
        int32_t expected;
        size_t requests;
    } cases[] = {
        {"retries 2, host keeps resetting: two reconnections", 2, 5, kResetResult, 3},
        {"retries 2, third attempt answered", 2, 2, 0, 3},
        {"no retries: one attempt", 0, 1, kResetResult, 1},
        {"no limit", -1, 4, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost resetting;
        // Queued replies are served first; setDefault answers every request after the queue is
        // empty.
        for (int i = 0; i < c.resets; ++i) resetting.push(Reply::resetting());
        resetting.setDefault(Reply::ok({rawField("12345678")}));
        ZepContext* ctx = nullptr;
        ASSERT_EQ(ZepConnect_r(&ctx, nullptr, resetting.port(), "127.0.0.1", 1, 2, c.retries, nullptr, nullptr), 0);
        unsigned char value[8] = {};
        EXPECT_EQ(ZepRdVal_r(ctx, value), c.expected);
        ZepDisconnect_r(ctx);

        const auto received = resetting.received();
        ASSERT_EQ(received.size(), c.requests);
        // Every attempt must repeat the first request's bytes, and attempt i must arrive on
        // connection i, so each retry opens a new connection.
        for (size_t i = 0; i < received.size(); ++i) {
            EXPECT_EQ(received[i].message, received[0].message) << "resend " << i;
            EXPECT_EQ(received[i].connection, int(i));
        }
        EXPECT_EQ(bodyOf(received[0]), concat({sequenceAndNoAuth(1), {0, 1, 12, 0, 1, 0}}));
        if (c.expected == 0) {
            EXPECT_EQ(std::string(value, value + 8), "12345678");
        }
    }
}

// One close and one 1200 ms stall each cost a single resend, yet both calls still return 0. That
// makes four requests, arriving as two identical pairs.
TEST_F(TransportTest, ClosedAndTimedOutExchangesAreResentOnANewConnection) {
    connect(1, 1);
    host.push(Reply::closing());
    EXPECT_EQ(ZepSetDateTime_r(context, nullptr, nullptr), 0);
    Reply late = Reply::ok({});
    late.delay = 1200ms;
    host.push(late);
    EXPECT_EQ(ZepSetDateTime_r(context, nullptr, nullptr), 0);

    const auto received = host.received();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[1].message, received[0].message);
    EXPECT_EQ(received[3].message, received[2].message);
    // Connection numbers keep rising across calls: the second resend uses connection 2, not 1.
    EXPECT_EQ(received[1].connection, 1);
    EXPECT_EQ(received[3].connection, 2);
    // Reconnecting does not restart the sequence.
    EXPECT_EQ(bodyOf(received[2]), concat({sequenceAndNoAuth(2), {0, 1, 23, 0, 0, 0, 0, 0, 0}}));
}

// With retries left, a refused reconnection still ends the call at once with the connect error,
// rather than trying again.
TEST_F(TransportTest, FailedReconnectionEndsTheCallWithItsError) {
    auto doomed = std::make_unique<TestHost>();
    ZepContext* ctx = nullptr;
    ASSERT_EQ(ZepConnect_r(&ctx, nullptr, doomed->port(), "127.0.0.1", 1, 2, 3, nullptr, nullptr), 0);
    doomed->stop();  // the port now refuses; a raw 10061 ends the retries
    EXPECT_EQ(ZepRdVal_r(ctx, nullptr), int32_t(0x80000000u | 10061));
    ZepDisconnect_r(ctx);
}

TEST_F(TransportTest, LargeBlobsTravelBothWaysWithSharedAndSeparateBuffers) {
    Bytes data(60000);
    // i * 13 + 1 wraps modulo 256, so a shifted or dropped byte changes the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 13 + 1);
    for (int32_t retries : {0, 1}) {
        SCOPED_TRACE(retries);
        TestHost echo;
        echo.setDefault(Reply::ok({blobField(data)}));
        ZepContext* ctx = nullptr;
        ASSERT_EQ(ZepConnect_r(&ctx, nullptr, echo.port(), "127.0.0.1", 1, 2, retries, nullptr, nullptr), 0);
        ZepBlob in{60000, data.data()};
        ZepBlob out{};
        // The same out blob is passed to three calls. After the last call it must hold exactly one
        // 60000-byte copy, which ZepMemFree then releases.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(ZepHashNxtStr_r(ctx, 0, nullptr, &in, &out), 0);
        ZepDisconnect_r(ctx);
        ASSERT_EQ(out.length, 60000);
        EXPECT_EQ(Bytes(out.data, out.data + out.length), data);
        ZepMemFree(&out.data);
        const auto received = echo.received();
        ASSERT_EQ(received.size(), 3u);
        // The request carries the input blob directly before a 3-byte tail, so it is cut out as
        // the 60000 bytes ending 3 bytes before the end.
        EXPECT_EQ(Bytes(received[2].message.end() - 60003, received[2].message.end() - 3), data);
    }
}

}  // namespace
}  // namespace zeptest
