// How responses are read: output kinds, statuses that carry outputs, and responses that
// break the framing.
#include "host_fixture.h"

#include <cstring>
#include <functional>

namespace zeptest {
namespace {

// Connects once per test. blobA and blobB receive blobs that the library allocates, and they are
// freed before the base class disconnects.
class ResponseTest : public HostTest {
protected:
    void SetUp() override { connect(); }
    void TearDown() override {
        // ZepMemFree accepts a holder whose pointer is null, so a blob that was never filled needs
        // no check.
        ZepMemFree(&blobA.data);
        ZepMemFree(&blobB.data);
        HostTest::TearDown();
    }
    ZepBlob blobA{}, blobB{};
};

TEST_F(ResponseTest, TextOfSizeNKeepsAtMostNMinusOneCharacters) {
    const std::string long200(200, 'v');
    struct Case {
        const char* name;
        Bytes field;
        std::string expected;
    } cases[] = {
        {"200 characters", textField(long200), long200.substr(0, 80)},
        {"stops at the first NUL", rawField(std::string_view("ab\0cd", 5)), "ab"},
        {"no NUL in the field", rawField("xyz"), "xyz"},
        {"empty field leaves the buffer", emptyField(), "untouched"},
    };
    // Each case starts from a buffer of '#' holding the text untouched, so a write can be told
    // apart from a field that leaves the buffer alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte more than the 81 the library is given, to catch any write past the end.
        char version[81 + 1];
        std::memset(version, '#', sizeof version);
        std::strcpy(version, "untouched");
        // The version text is the reply's only output field.
        host.push(Reply::ok({c.field}));
        ASSERT_EQ(ZepSecVersion_r(context, version), 0);
        // A 200-character field keeps 80 characters plus the NUL; a field with an embedded NUL
        // ends there; a field without a NUL is still terminated.
        EXPECT_EQ(std::string(version), c.expected);
        EXPECT_EQ(version[81], '#');  // nothing written past the caller's 81 bytes
    }
}

// Every text output has its own size N: a 200-character field fills N - 1 characters and
// the terminator, and the byte after the caller's N bytes stays as it was.
TEST_F(ResponseTest, EachTextOutputStopsAtItsOwnSize) {
    const std::string long200(200, 'w');
    struct Case {
        const char* name;
        size_t size;
        Reply reply;
        std::function<int32_t(ZepContext*, char*)> call;
    } cases[] = {
        {"ZepGenTimeStamp, 15", 15, Reply::ok({textField(long200)}),
         [](ZepContext* c, char* t) { return ZepGenTimeStamp_r(c, t); }},
        {"ZepGetPublicKey, 9", 9, Reply::ok({emptyField(), emptyField(), textField(long200)}),
         [](ZepContext* c, char* t) { return ZepGetPublicKey_r(c, "k", nullptr, nullptr, t); }},
        {"text pair, second text of 81", 81, Reply::withStatus(11, {textField("x"), textField(long200)}),
         [](ZepContext* c, char* t) {
             // The pair arrives under status 11; only its second text, of 81 bytes, is copied out
             // for checking.
             ZepTextPair pair;
             const int32_t r = ZepVeriStr_r(c, 0, 0, "k", nullptr, nullptr, nullptr, nullptr, &pair);
             std::memcpy(t, pair.second, sizeof pair.second);
             return r;
         }},
        {"certificate record, text of 21", 21,
         Reply::ok({byteField(1), textField("a"), byteField(3), textField("b"), textField("c"), textField(long200),
                    emptyField(), textField("e"), byteField(9), textField("f"), emptyField(), emptyField(),
                    textField("g"), textField("h"), byteField(15), textField("i"), emptyField(), emptyField(),
                    emptyField()}),
         [](ZepContext* c, char* t) {
             // The record is prefilled with '#' so that bytes the library does not write stay
             // visible.
             ZepCertRecord record;
             std::memset(&record, '#', sizeof record);
             // The sixth field is the 200-character text, which must fill text6's 21 bytes with 20
             // characters and a NUL.
             const int32_t r = ZepVCerStr_r(c, nullptr, nullptr, 0, &record, nullptr);
             // text7 came empty, so the byte after text6 shows any overrun.
             std::memcpy(t, record.text6, sizeof record.text6 + 1);
             return r;
         }},
    };
    // Each case prefills '#', runs its call, and expects N - 1 characters, a terminator, and '#'
    // still at index N.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        char text[100];
        std::memset(text, '#', sizeof text);
        host.push(c.reply);
        // Each call returns its reply's status, including 11 for ZepVeriStr_r.
        ASSERT_EQ(c.call(context, text), c.reply.status);
        EXPECT_EQ(std::string(text), long200.substr(0, c.size - 1));
        EXPECT_EQ(text[c.size], '#');
    }
}

// A byte output of size 8 takes the first 8 bytes of a longer field and leaves value[8] as it was.
TEST_F(ResponseTest, BytesOfSizeNCopyAtMostN) {
    unsigned char value[9];
    std::memset(value, 0xEE, sizeof value);
    host.push(Reply::ok({rawField("ABCDEFGHIJKL")}));
    ASSERT_EQ(ZepRdVal_r(context, value), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(value), 8), "ABCDEFGH");
    EXPECT_EQ(value[8], 0xEE);

    // A shorter field overwrites only its own bytes: 'xyz' replaces the first three, and the
    // fourth still holds 'D' from the previous answer.
    host.push(Reply::ok({rawField("xyz")}));
    ASSERT_EQ(ZepRdVal_r(context, value), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(value), 4), "xyzD");
}

// The key is copied as 16 bytes, and the number output is read from a two-byte field into a
// uint16_t.
TEST_F(ResponseTest, NumberAndBytesOutputsOfGetDesKey) {
    unsigned char key[16] = {};
    uint16_t type = 0;
    host.push(Reply::ok({rawField("0123456789abcdef"), numberField(0xBEEF)}));
    ASSERT_EQ(ZepGetDesKey_r(context, "k", nullptr, key, &type), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 16), "0123456789abcdef");
    EXPECT_EQ(type, 0xBEEF);
}

TEST_F(ResponseTest, BlobsAreAllocatedAndUnwantedOutputsSkipped) {
    ZepTextPair pair;
    // pair serves only as a non-heap address placed in blobB; its first text must survive the
    // call.
    std::strcpy(pair.first, "keep");
    // The first output was not wanted: the host sends an empty field in its place.
    host.push(Reply::ok({emptyField(), rawField("certificate"), rawField("")}));
    blobB.data = reinterpret_cast<unsigned char*>(&pair);  // replaced: an empty blob owns nothing
    blobB.length = 9;
    // The first output is a null pointer, and the host sent an empty field in its place. blobA
    // gets a new allocation, and the empty raw field sets blobB to length 0 and a null pointer.
    ASSERT_EQ(ZepGetCaInfo_r(context, nullptr, &blobA, &blobB), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blobA.data), blobA.length), "certificate");
    EXPECT_EQ(blobB.length, 0);
    EXPECT_EQ(dataOf(blobB), nullptr);
    EXPECT_STREQ(pair.first, "keep");
}

// One blob receives three answers in turn: 5 bytes, 1000 bytes, then an empty field.
TEST_F(ResponseTest, ReusedBlobIsResizedAndReleasedByAnEmptyAnswer) {
    const Bytes big(1000, 'b');
    host.push(Reply::ok({rawField("first")}));
    host.push(Reply::ok({blobField(big)}));
    host.push(Reply::ok({rawField("")}));
    ASSERT_EQ(ZepHashNxtStr_r(context, 0, nullptr, nullptr, &blobA), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blobA.data), blobA.length), "first");
    ASSERT_EQ(ZepHashNxtStr_r(context, 0, nullptr, nullptr, &blobA), 0);
    // Growing from 5 to 1000 bytes, the blob takes the new length and holds the whole content.
    ASSERT_EQ(blobA.length, 1000);
    EXPECT_EQ(Bytes(blobA.data, blobA.data + 1000), big);
    // An empty answer leaves length 0 and a null pointer, so TearDown has nothing left to release.
    ASSERT_EQ(ZepHashNxtStr_r(context, 0, nullptr, nullptr, &blobA), 0);
    EXPECT_EQ(blobA.length, 0);
    EXPECT_EQ(dataOf(blobA), nullptr);
}

TEST_F(ResponseTest, AllocatedTextIsTerminatedAndAnEmptyTextLeavesThePointer) {
    char* info = nullptr;
    host.push(Reply::ok({textField("SKS 4.2")}));
    // An allocated text comes back as a terminated string that the caller must free with
    // ZepMemFree.
    ASSERT_EQ(ZepGetSksInfo_r(context, &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info, "SKS 4.2");
    ZepMemFree(&info);

    // A raw field without a NUL still comes back terminated.
    host.push(Reply::ok({rawField("unterminated")}));
    ASSERT_EQ(ZepGetSksInfo_r(context, &info), 0);
    EXPECT_STREQ(info, "unterminated");
    char* const before = info;
    // An empty field keeps the earlier allocation in place, so the caller still owns it and must
    // free it.
    host.push(Reply::ok({emptyField()}));
    ASSERT_EQ(ZepGetSksInfo_r(context, &info), 0);
    EXPECT_EQ(info, before);
    ZepMemFree(&info);
    EXPECT_EQ(info, nullptr);
}

// The seventeen record fields in order: byte fields at positions 1, 3, 9 and 15, the given blob at
// 11, a raw field at 12, and an empty field at 17.
Bytes certRecordFields(const Bytes& raw11) {
    return concat({byteField(1), textField("subject"), byteField(3), textField(std::string(100, 'i')), textField("t5"),
                   textField("20240101000000Z"), textField("20991231235959Z"), textField("t8"), byteField(9),
                   textField("t10"), blobField(raw11), rawField("r12"), textField("t13"), textField("t14"),
                   byteField(15), textField("t16"), emptyField()});
}

TEST_F(ResponseTest, CertificateRecordIsReadMemberByMember) {
    // Adding up every member's size shows the record has no padding anywhere, with three raw
    // members of 258 bytes.
    static_assert(sizeof(ZepCertRecord) ==
                  1 + 81 + 1 + 81 + 1001 + 21 + 21 + 1001 + 1 + 181 + 3 * 258 + 81 + 81 + 1 + 81);
    // The values run 0 to 255 and then wrap to 0 to 43, so where the blob is cut shows in its
    // content.
    Bytes raw11(300);
    for (size_t i = 0; i < raw11.size(); ++i) raw11[i] = static_cast<unsigned char>(i);
    host.push(Reply::ok({certRecordFields(raw11), textField("a"), textField("b")}));
    ZepCertRecord record;
    // The 0x55 fill shows which bytes the library writes.
    std::memset(&record, 0x55, sizeof record);
    ZepTextPair pair{};
    ASSERT_EQ(ZepVCerStr_r(context, nullptr, nullptr, 0, &record, &pair), 0);
    EXPECT_EQ(record.byte1, 1);
    EXPECT_STREQ(record.text2, "subject");
    EXPECT_EQ(record.byte3, 3);
    // text4 was sent with 100 characters and keeps 80.
    EXPECT_EQ(std::string(record.text4), std::string(80, 'i'));
    EXPECT_STREQ(record.text6, "20240101000000Z");
    EXPECT_STREQ(record.text7, "20991231235959Z");
    EXPECT_EQ(record.byte9, 9);
    EXPECT_STREQ(record.text10, "t10");
    // The 300-byte blob is cut to 256 bytes in raw11.
    EXPECT_EQ(record.raw11.length, 256);
    EXPECT_EQ(Bytes(record.raw11.bytes, record.raw11.bytes + 256), Bytes(raw11.begin(), raw11.begin() + 256));
    EXPECT_EQ(record.raw12.length, 3);
    EXPECT_EQ(std::memcmp(record.raw12.bytes, "r12", 3), 0);
    // Only the 3 received bytes of raw12 are written; the next byte keeps the fill.
    EXPECT_EQ(record.raw12.bytes[3], 0x55);
    EXPECT_EQ(record.byte15, 15);
    EXPECT_STREQ(record.text16, "t16");
    // An empty field gives raw17 a length of 0.
    EXPECT_EQ(record.raw17.length, 0);
    // The pair's two texts come right after the record's fields.
    EXPECT_STREQ(pair.first, "a");
    EXPECT_STREQ(pair.second, "b");
}

// Which statuses let outputs through, and which outputs they carry.
TEST_F(ResponseTest, StatusDecidesWhichOutputsAreRead) {
    const Bytes pairFields = concat({textField("why"), textField("detail")});
    // A record with an empty raw11 still parses as seventeen fields.
    const Bytes record = certRecordFields({});
    struct Case {
        const char* name;
        Reply reply;
        std::function<int32_t(ZepContext*, ZepBlob*, ZepTextPair*)> call;
        bool blobRead, pairRead;
    } cases[] = {
        {"EncDest 11: only the text pair, directly after the status", Reply::withStatus(11, {pairFields}),
         [](ZepContext* c, ZepBlob* b, ZepTextPair* p) {
             return ZepEncDest_r(c, "k", nullptr, "d", nullptr, nullptr, b, p);
         },
         false, true},
        {"EncDestEx 11", Reply::withStatus(11, {pairFields}),
         [](ZepContext* c, ZepBlob* b, ZepTextPair* p) {
             return ZepEncDestEx_r(c, "k", nullptr, "d", nullptr, nullptr, 1, b, p);
         },
         false, true},
        {"EncDest 0: blob then text pair", Reply::withStatus(0, {rawField("enc"), pairFields}),
         [](ZepContext* c, ZepBlob* b, ZepTextPair* p) {
             return ZepEncDest_r(c, "k", nullptr, "d", nullptr, nullptr, b, p);
         },
         true, true},
        {"EncDest 12: nothing", Reply::withStatus(12, {rawField("enc"), pairFields}),
         [](ZepContext* c, ZepBlob* b, ZepTextPair* p) {
             return ZepEncDest_r(c, "k", nullptr, "d", nullptr, nullptr, b, p);
         },
         false, false},
        {"GenDesKey 11", Reply::withStatus(11, {pairFields}),
         [](ZepContext* c, ZepBlob* b, ZepTextPair* p) {
             return ZepGenDesKey_r(c, "k", "c", nullptr, nullptr, 0, b, nullptr, p);
         },
         false, true},
        {"RsaEStr 11", Reply::withStatus(11, {pairFields}),
         [](ZepContext* c, ZepBlob* b, ZepTextPair* p) {
             uint16_t type = 0;
             return ZepRsaEStr_r(c, "k", nullptr, nullptr, 0, nullptr, b, &type, p);
         },
         false, true},
        {"RsaEStr 0", Reply::withStatus(0, {rawField("enc"), numberField(4), pairFields}),
         [](ZepContext* c, ZepBlob* b, ZepTextPair* p) {
             uint16_t type = 0;
             const int32_t r = ZepRsaEStr_r(c, "k", nullptr, nullptr, 0, nullptr, b, &type, p);
             EXPECT_EQ(type, 4);
             return r;
         },
         true, true},
        {"VeriStr 11", Reply::withStatus(11, {pairFields}),
         [](ZepContext* c, ZepBlob*, ZepTextPair* p) {
             return ZepVeriStr_r(c, 0, 0, "k", nullptr, nullptr, nullptr, nullptr, p);
         },
         false, true},
        {"VeriStr 5: nothing", Reply::withStatus(5, {pairFields}),
         [](ZepContext* c, ZepBlob*, ZepTextPair* p) {
             return ZepVeriStr_r(c, 0, 0, "k", nullptr, nullptr, nullptr, nullptr, p);
         },
         false, false},
        {"VCerStr 17: record and pair", Reply::withStatus(17, {record, pairFields}),
         [](ZepContext* c, ZepBlob*, ZepTextPair* p) {
             ZepCertRecord r{};
             const int32_t result = ZepVCerStr_r(c, nullptr, nullptr, 0, &r, p);
             EXPECT_STREQ(r.text2, "subject");
             return result;
         },
         false, true},
        {"VCerStr 5", Reply::withStatus(5, {emptyField(), pairFields}),
         [](ZepContext* c, ZepBlob*, ZepTextPair* p) { return ZepVCerStr_r(c, nullptr, nullptr, 0, nullptr, p); },
         false, true},
        {"VCerStr 16", Reply::withStatus(16, {emptyField(), pairFields}),
         [](ZepContext* c, ZepBlob*, ZepTextPair* p) { return ZepVCerStr_r(c, nullptr, nullptr, 0, nullptr, p); },
         false, true},
        {"VCerStr 6: nothing", Reply::withStatus(6, {emptyField(), pairFields}),
         [](ZepContext* c, ZepBlob*, ZepTextPair* p) { return ZepVCerStr_r(c, nullptr, nullptr, 0, nullptr, p); },
         false, false},
        {"RdVal-like function 11: nothing", Reply::withStatus(11, {rawField("enc")}),
         [](ZepContext* c, ZepBlob* b, ZepTextPair*) { return ZepHashStr_r(c, 0, 0, nullptr, b); }, false, false},
    };
    // Per the cases: for these functions status 0 reads every output and 11 reads only the pair;
    // VCerStr reads its record and pair at 5, 16 and 17; other statuses read nothing, and
    // ZepHashStr_r reads nothing at 11.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The blob starts at length 1 with a null pointer, so a read shows up, and a case that
        // reads nothing must keep both.
        ZepBlob blob{1, nullptr};
        ZepTextPair pair;
        std::strcpy(pair.first, "before");
        std::strcpy(pair.second, "before");
        host.push(c.reply);
        EXPECT_EQ(c.call(context, &blob, &pair), c.reply.status);
        if (c.blobRead) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(blob.data), blob.length), "enc");
        } else {
            EXPECT_EQ(blob.length, 1);
            EXPECT_EQ(dataOf(blob), nullptr);
        }
        EXPECT_STREQ(pair.first, c.pairRead ? "why" : "before");
        EXPECT_STREQ(pair.second, c.pairRead ? "detail" : "before");
        // Frees whatever blob the case allocated; a null pointer is accepted.
        ZepMemFree(&blob.data);
    }
}

TEST_F(ResponseTest, HeaderBytesAreDecimalDigits) {
    // 00 00 00 09: a body of 9 bytes (a 1-byte first field and the status).
    host.push(Reply::rawBytes(concat({{0, 0, 0, 9}, rawField("A"), statusField(3)})));
    // A hand-built message with a one-byte first field and status 3. ZepSetDateTime_r has no
    // outputs, so the status is all that is read.
    EXPECT_EQ(ZepSetDateTime_r(context, nullptr, nullptr), 3);

    // 00 06 55 31: 65531 bytes, read in several pieces.
    Bytes big(65521);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
    Reply large = Reply::ok({blobField(big)});
    const Bytes message = large.message();
    // The header must be 00 06 55 31, the BCD digits of 65531.
    ASSERT_EQ(Bytes(message.begin(), message.begin() + 4), (Bytes{0x00, 0x06, 0x55, 0x31}));
    host.push(large);
    ASSERT_EQ(ZepHashStr_r(context, 0, 0, nullptr, &blobA), 0);
    ASSERT_EQ(blobA.length, big.size());
    EXPECT_EQ(Bytes(blobA.data, blobA.data + blobA.length), big);
}

// Data from the network: nothing is read past the body or written past an output, and the
// caller's outputs stay as they were.
TEST_F(ResponseTest, MalformedResponsesAreProtocolErrors) {
    // The cases cover a length above 65535, a header of all nines, a nibble above 9, and bodies
    // whose fields claim more bytes than remain.
    const Bytes pairFields = concat({textField("why"), textField("detail")});
    // Wraps a body in a correct BCD header, so only the body breaks the framing.
    auto framed = [](Bytes body) { return concat({bcdHeader(uint32_t(body.size())), body}); };
    struct Case {
        const char* name;
        Bytes message;
    } cases[] = {
        {"length over 16 bits", concat({{0x00, 0x06, 0x55, 0x36}, Bytes(70000, 0)})},
        {"length 99999999", {0x99, 0x99, 0x99, 0x99}},
        {"header nibble not a digit", concat({{0x00, 0x00, 0x00, 0x1A}, Bytes(26, 0)})},
        {"empty body", framed({})},
        {"first field runs past the body", framed({0x00, 0x40, 1, 2})},
        {"status field cut short", framed(concat({emptyField(), {0, 4, 0, 0}}))},
        {"blob runs past the body", framed(concat({emptyField(), statusField(0), {0xFF, 0xFF, 1, 2, 3}}))},
        {"text pair's second text missing",
         framed(concat({emptyField(), statusField(0), rawField("x"), textField("why")}))},
        {"text pair's second text cut short",
         framed(concat({emptyField(), statusField(0), rawField("x"), textField("why"), {0x00, 0x08, 'a'}}))},
        {"status 11 pair cut short", framed(concat({emptyField(), statusField(11), {0x00}}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZepBlob blob{7, nullptr};
        ZepTextPair pair;
        std::strcpy(pair.first, "before");
        // Then::Close ends the connection after the bad reply, so each case reconnects for a fresh
        // context.
        host.push(Reply::rawBytes(c.message, Reply::Then::Close));
        ZepDisconnect_r(context);
        // Clearing the pointer keeps TearDown from disconnecting a context that was already closed
        // if connect() fails.
        context = nullptr;
        connect();
        EXPECT_EQ(ZepEncDest_r(context, "k", nullptr, "d", nullptr, nullptr, &blob, &pair), ZEP_E_PROTOCOL);
        // A protocol error leaves the blob's length and pointer and the pair's first text as the
        // caller set them.
        EXPECT_EQ(blob.length, 7);
        EXPECT_EQ(dataOf(blob), nullptr);
        EXPECT_STREQ(pair.first, "before");
    }
}

TEST_F(ResponseTest, TruncatedNumberAndCertificateRecordAreProtocolErrors) {
    uint16_t type = 0x1111;
    unsigned char key[16] = {};
    // The number field announces two bytes but carries only one.
    host.push(Reply::ok({rawField("0123456789abcdef"), {0, 2, 0xAB}}));
    EXPECT_EQ(ZepGetDesKey_r(context, "k", nullptr, key, &type), ZEP_E_PROTOCOL);
    // key[0] staying 0 shows that even the complete key field before the cut number was not
    // copied.
    EXPECT_EQ(type, 0x1111);
    EXPECT_EQ(key[0], 0);

    Bytes record = certRecordFields({});
    // Dropping three bytes removes the closing empty field and the last byte of the text before
    // it.
    record.resize(record.size() - 3);
    ZepCertRecord r;
    std::memset(&r, 0x55, sizeof r);
    host.push(Reply::withStatus(5, {record}));
    EXPECT_EQ(ZepVCerStr_r(context, nullptr, nullptr, 0, &r, nullptr), ZEP_E_PROTOCOL);
    // Status 5 reads a record, yet with the record cut short even its first member keeps the fill.
    EXPECT_EQ(r.byte1, 0x55);
}

}  // namespace
}  // namespace zeptest
