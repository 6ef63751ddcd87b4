// What the library puts on the wire: sequence texts, authentication field, function codes,
// input fields, output flags and the BCD length header.
#include "host_fixture.h"

#include <functional>

namespace zeptest {
namespace {

// Requests only: the host answers every call with status 7, so no output is decoded.
class RequestTest : public HostTest {
protected:
    // Every call gets status 7, so each request can be checked without decoding outputs. connect()
    // opens the single context that all cases share.
    void SetUp() override {
        host.setDefault(Reply::withStatus(7));
        connect();
    }
};

// One scenario: the call to make and the body bytes expected after the sequence and authentication
// fields.
struct RequestCase {
    const char* name;
    std::function<int32_t(ZepContext*)> call;
    Bytes expected;  // the body after the sequence and authentication fields
};

// File-level buffers passed as inputs and outputs. Under status 7 nothing is written into them, so
// their contents only matter when they are sent.
unsigned char g_iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
unsigned char g_chain[25];
unsigned char g_out[25];
ZepBlob g_blob{3, reinterpret_cast<unsigned char*>(const_cast<char*>("abc"))};
ZepBlob g_result{};
ZepTextPair g_pair;

Bytes tailOf(std::initializer_list<Bytes> parts) { return concat(parts); }

TEST_F(RequestTest, EncodesFunctionCodeInputsAndOutputFlags) {
    // A fixed 25-byte input is framed as a two-byte length of 25 followed by the bytes, all zero
    // here because g_chain is in static storage.
    Bytes chainField = concat({Bytes{0, 25}, Bytes(25, 0)});
    // From the expected bytes: the function code is a one-byte field, each number a two-byte
    // big-endian field, each absent input an empty field, and the last field holds one flag per
    // output, 0 when wanted and 1 when the pointer is null.
    const RequestCase cases[] = {
        {"no inputs, output wanted", [](ZepContext* c) { return ZepRdVal_r(c, g_out); },
         tailOf({{0, 1, 12}, {0, 1}, {0}})},
        {"no inputs, output not wanted", [](ZepContext* c) { return ZepRdVal_r(c, nullptr); },
         tailOf({{0, 1, 12}, {0, 1}, {1}})},
        {"absent inputs, no output of two wanted",
         [](ZepContext* c) { return ZepEncDest_r(c, nullptr, nullptr, "K", &g_blob, nullptr, nullptr, nullptr); },
         tailOf({{0, 1, 4}, emptyField(), emptyField(), textField("K"), rawField("abc"), emptyField(), {0, 2, 1, 1}})},
        {"numbers send their low 16 bits",
         [](ZepContext* c) { return ZepHashStr_r(c, 0x12345, -1, &g_blob, &g_result); },
         tailOf({{0, 1, 10}, {0, 2, 0x23, 0x45}, {0, 2, 0xFF, 0xFF}, rawField("abc"), {0, 1, 0}})},
        {"fixed 8 bytes and mixed output flags",
         [](ZepContext* c) { return ZepEncDesStr_r(c, "key", nullptr, 7, nullptr, g_iv, &g_result, nullptr); },
         tailOf({{0, 1, 3},
                 textField("key"),
                 emptyField(),
                 numberField(7),
                 emptyField(),
                 {0, 8, 1, 2, 3, 4, 5, 6, 7, 8},
                 {0, 2, 0, 1}})},
        {"fixed 25 bytes and the extra number of an Ex function",
         [](ZepContext* c) { return ZepDecNxtStrEx_r(c, "k", &g_blob, 1, nullptr, g_chain, 9, nullptr, g_out); },
         tailOf({{0, 1, 27},
                 textField("k"),
                 rawField("abc"),
                 numberField(1),
                 emptyField(),
                 chainField,
                 numberField(9),
                 {0, 2, 1, 0}})},
        {"no outputs at all", [](ZepContext* c) { return ZepSetDateTime_r(c, "20240229", "235959"); },
         tailOf({{0, 1, 23}, textField("20240229"), textField("235959"), {0, 0}})},
        {"three outputs with a number and a text pair",
         [](ZepContext* c) {
             // Only the first of the three outputs is null, hence the flags 1, 0, 0.
             uint16_t type;
             return ZepRsaEStr_r(c, "r", nullptr, nullptr, 2, &g_blob, nullptr, &type, &g_pair);
         },
         tailOf({{0, 1, 14},
                 textField("r"),
                 emptyField(),
                 emptyField(),
                 numberField(2),
                 rawField("abc"),
                 {0, 3, 1, 0, 0}})},
    };
    // The sequence counts every request on the context, so it rises by one with each case.
    int sequence = 0;
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(context), 7);
        const auto received = host.received();
        // Each call must send exactly one request; a missing or extra request breaks the count.
        ASSERT_EQ(received.size(), size_t(sequence + 1));
        const Bytes body = bodyOf(received.back());
        EXPECT_EQ(body, concat({sequenceAndNoAuth(++sequence), c.expected}));
        // The four-byte header holds the body length in BCD and does not count itself.
        EXPECT_EQ(Bytes(received.back().message.begin(), received.back().message.begin() + 4),
                  bcdHeader(uint32_t(body.size())));
    }
}

TEST_F(RequestTest, SequenceTextCountsRequestsFromOne) {
    ZepRdVal_r(context, nullptr);
    ZepRdVal_r(context, nullptr);
    const auto received = host.received();
    ASSERT_EQ(received.size(), 2u);
    // Bytes 4 to 18 are the sequence text field, whose length of 11 is ten digits plus a NUL,
    // followed by the empty authentication field.
    EXPECT_EQ(Bytes(received[0].message.begin() + 4, received[0].message.begin() + 19),
              concat({{0, 11}, bytesOf("0000000001"), {0}, {0, 0}}));
    EXPECT_EQ(Bytes(received[1].message.begin() + 4, received[1].message.begin() + 19),
              concat({{0, 11}, bytesOf("0000000002"), {0}, {0, 0}}));
}

// ZepHashStr's body is 31 bytes plus its blob: a 65500-byte blob makes the largest message.
TEST_F(RequestTest, LargestMessageHasHeader00065531AndOneMoreByteIsRefused) {
    // One spare byte lets the blob grow to 65501 below without a new buffer.
    Bytes data(65501, 0x5A);
    ZepBlob blob{65500, data.data()};
    // 31 bytes plus 65500 gives a 65531-byte body; with the four-byte header the message is 65535
    // bytes.
    EXPECT_EQ(ZepHashStr_r(context, 1, 2, &blob, nullptr), 7);
    auto received = host.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message.size(), 65535u);
    EXPECT_EQ(Bytes(received[0].message.begin(), received[0].message.begin() + 4), (Bytes{0x00, 0x06, 0x55, 0x31}));

    blob.length = 65501;
    // One byte more would pass the limit, so ZEP_E_BUILD is returned before anything is sent. A
    // 65535-character text to ZepRsaDStr_r is refused the same way.
    EXPECT_EQ(ZepHashStr_r(context, 1, 2, &blob, nullptr), ZEP_E_BUILD);
    std::string longText(65535, 't');
    EXPECT_EQ(ZepRsaDStr_r(context, longText.c_str(), 0, nullptr, nullptr), ZEP_E_BUILD);
    // Only the first request reached the host.
    EXPECT_EQ(host.received().size(), 1u);
}

// The application's callbacks: the code covers the body from the function code to the end.
struct AuthRecorder {
    // Static members let the plain function pointers handed to ZepSetAuthCode_r reach each test's
    // settings.
    static inline uint32_t announced = 0;
    static inline uint32_t produced = 0;
    static inline int32_t verdict = 0;
    static inline Bytes data;

    // Length callback: reports the code size the library should expect.
    static void length(uint32_t* n) { *n = announced; }
    // Code callback: records the bytes it must cover, writes produced bytes starting at 0xA0 into
    // out, and returns verdict.
    static int32_t code(uint32_t n, const unsigned char* d, uint32_t* codeLength, unsigned char out[64]) {
        data.assign(d, d + n);
        for (uint32_t i = 0; i < produced; ++i) out[i] = static_cast<unsigned char>(0xA0 + i);
        *codeLength = produced;
        return verdict;
    }
};

TEST_F(RequestTest, AuthenticationFieldCarriesTheApplicationsCode) {
    AuthRecorder::announced = AuthRecorder::produced = 5;
    AuthRecorder::verdict = 0;
    ASSERT_EQ(ZepSetAuthCode_r(context, AuthRecorder::length, AuthRecorder::code), 0);
    EXPECT_EQ(ZepRdVal_r(context, nullptr), 7);
    const Bytes body = bodyOf(host.received().at(0));
    const Bytes signedPart = {0, 1, 12, 0, 1, 1};
    // With callbacks set, the field after the sequence carries the five code bytes, and the
    // covered part is the function code field plus the output flag field.
    EXPECT_EQ(body, concat({textField("0000000001"), {0, 5, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4}, signedPart}));
    // The code callback saw exactly the six bytes that follow the authentication field.
    EXPECT_EQ(AuthRecorder::data, signedPart);
}

TEST_F(RequestTest, AuthenticationFailuresSendNothing) {
    struct Case {
        const char* name;
        uint32_t announced, produced;
        int32_t verdict, expected;
    } cases[] = {
        {"announced code longer than 64", 65, 65, 0, ZEP_E_BUILD},
        {"callback reports failure", 4, 4, -1, ZEP_E_AUTHCODE},
        {"code longer than announced", 4, 9, 0, ZEP_E_AUTHCODE},
        {"code shorter than announced", 4, 2, 0, ZEP_E_AUTHCODE},
    };
    ASSERT_EQ(ZepSetAuthCode_r(context, AuthRecorder::length, AuthRecorder::code), 0);
    // An announced length above 64 gives ZEP_E_BUILD, while a failing callback or a code whose
    // length differs from the announced one gives ZEP_E_AUTHCODE.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthRecorder::announced = c.announced;
        AuthRecorder::produced = c.produced;
        AuthRecorder::verdict = c.verdict;
        EXPECT_EQ(ZepRdVal_r(context, nullptr), c.expected);
    }
    // Back to the defaults: the connection is still usable.
    ASSERT_EQ(ZepSetAuthCode_r(context, nullptr, nullptr), 0);
    // Null callbacks restore the empty authentication field.
    EXPECT_EQ(ZepRdVal_r(context, nullptr), 7);
    const auto received = host.received();
    // Only this last request reached the host, so all four failures were stopped before sending.
    ASSERT_EQ(received.size(), 1u);
    // Bytes 17 and 18 follow the four-byte header and the 13-byte sequence field: the
    // authentication field is empty again.
    EXPECT_EQ(Bytes(received[0].message.begin() + 17, received[0].message.begin() + 19), emptyField());
}

}  // namespace
}  // namespace zeptest
