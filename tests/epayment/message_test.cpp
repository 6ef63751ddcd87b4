/*
 * Tests parseMessage, parsePayments, withinValidity and decodeMessageText on messages the builder
 * makes from MessageFields. The MessageDecoding fixture copies each input into buffer_ and decodes
 * it into message_ at test::fixedNow() with WrongTimePage::Skip, so the views in message_ point
 * into buffer_. The kFaultCases table either edits a two-payment sample or cuts its bytes at
 * offsets taken from MessageLayout. Each row is checked for its return code, its log line and, on
 * failure, an empty message_. Further tests cover every prefix of a good message, the bounds of
 * the validity window and payments blocks parsed on their own.
 */
#include <gtest/gtest.h>

#include <functional>

#include "epayment/message.h"
#include "epayment/return_codes.h"
#include "message_builder.h"
#include "test_environment.h"

namespace epayment {
namespace {

using namespace std::chrono;
using builder::Bytes;
using builder::MessageFields;

// Formats a time point as the timestamp text the builder writes into notBefore and notAfter, so
// rows can place the window relative to the fixed test time.
std::string at(system_clock::time_point when) { return builder::timestampAt(when); }

class MessageDecoding : public test::EPaymentTest {
protected:
    int parse(const Bytes& bytes, system_clock::time_point now = test::fixedNow()) {
        // parseMessage fills message_ with views into the bytes it is given, so those bytes are
        // kept in buffer_ while message_ is read. The next parse overwrites buffer_, and views
        // from an earlier parse must not be used after it.
        buffer_ = bytes;
        // Skip makes a message outside its window return its code without opening a page.
        return parseMessage(ByteView(buffer_.data(), buffer_.size()), now, message_, WrongTimePage::Skip);
    }
    // Builds the bytes from the fields first, then decodes them like any other input.
    int parse(const MessageFields& fields) { return parse(builder::buildMessage(fields)); }

    Bytes buffer_;
    EPaymentMessage message_;
};

TEST_F(MessageDecoding, PlainMessageGivesEveryField) {
    MessageFields fields = builder::sampleMessage(3, test::fixedNow());
    // An empty detail URL on the middle payment checks that an empty string is read back as empty,
    // not merged with the next field.
    fields.payments[1].detailUrl = "";
    builder::MessageLayout layout;
    // The layout gives the builder's field offsets, used below to check trailerOffset.
    const Bytes bytes = builder::buildMessage(fields, &layout);
    ASSERT_EQ(parse(bytes), TOLV_OK);

    EXPECT_EQ(message_.message.size(), bytes.size());
    EXPECT_FALSE(message_.encrypted());
    EXPECT_EQ(Bytes(message_.version.begin(), message_.version.end()), fields.version);
    // The sample's window spans two hours, so the duration is 2 * 3600 seconds in FileTime units.
    EXPECT_EQ(message_.validityDuration, 2 * 3600 * kFileTimeUnitsPerSecond);
    EXPECT_EQ(Bytes(message_.pkiUserId.begin(), message_.pkiUserId.end()), fields.pkiUserId);
    EXPECT_EQ(Bytes(message_.serverCertificate.begin(), message_.serverCertificate.end()), fields.serverCertificate);
    EXPECT_EQ(Bytes(message_.encryptionCertificate.begin(), message_.encryptionCertificate.end()),
              fields.encryptionCertificate);
    EXPECT_EQ(Bytes(message_.reservedDigest.begin(), message_.reservedDigest.end()), fields.reservedDigest);
    ASSERT_EQ(message_.caEntries.size(), 1u);
    EXPECT_EQ(Bytes(message_.caEntries[0].begin(), message_.caEntries[0].end()), fields.caList[0]);
    // With one CA entry and the sample's count, one authorised CA is expected; compare
    // CaCountZeroLeavesNoAuthorisedCa.
    EXPECT_EQ(message_.authorisedCAs().size(), 1u);
    EXPECT_EQ(message_.paymentsHeader, fields.paymentsHeader);
    ASSERT_EQ(message_.payments.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(message_.payments[i].recordData, fields.payments[i].recordData);
        EXPECT_EQ(message_.payments[i].reference, fields.payments[i].reference);
        EXPECT_EQ(message_.payments[i].image, fields.payments[i].image);
        EXPECT_EQ(message_.payments[i].detailUrl, fields.payments[i].detailUrl);
    }
    EXPECT_EQ(message_.payments[1].detailUrl, "");
    EXPECT_EQ(Bytes(message_.trailer.begin(), message_.trailer.end()), fields.trailer);
    EXPECT_EQ(Bytes(message_.serverSignature.begin(), message_.serverSignature.end()), fields.serverSignature);
    EXPECT_EQ(message_.trailerOffset, layout.trailer);
    // The views point into the decoded buffer.
    EXPECT_EQ(message_.serverSignature.data() + message_.serverSignature.size(), buffer_.data() + buffer_.size());
}

TEST_F(MessageDecoding, EncryptedMessageKeepsItsFourBlocks) {
    const MessageFields fields = builder::sampleEncryptedMessage(test::fixedNow());
    ASSERT_EQ(parse(fields), TOLV_OK);
    EXPECT_TRUE(message_.encrypted());
    const auto& encrypted = *fields.encryptedPayments;
    EXPECT_EQ(Bytes(message_.encryptedSessionKey.begin(), message_.encryptedSessionKey.end()), encrypted.sessionKey);
    EXPECT_EQ(std::string(message_.keyAlgorithm.begin(), message_.keyAlgorithm.end()), "RSA_OAEP");
    EXPECT_EQ(std::string(message_.dataAlgorithm.begin(), message_.dataAlgorithm.end()), "AES 128");
    EXPECT_EQ(Bytes(message_.encryptedPayments.begin(), message_.encryptedPayments.end()), encrypted.block);
    // The payments are still inside the encrypted block, so no record is decoded.
    EXPECT_TRUE(message_.payments.empty());
}

// One faulty message per row: what is changed, the code and the log line it must give.
struct FaultCase {
    const char* name;
    // Receives the sample fields, may edit them, and returns the bytes to parse.
    std::function<Bytes(MessageFields&)> make;
    int code;
    const char* logLine;  // "" when none is checked
};

Bytes built(MessageFields& fields) { return builder::buildMessage(fields); }

// Builds the message with its layout and truncates it at the offset that where() computes from the
// layout.
Bytes cutAt(MessageFields& fields, std::function<std::size_t(const builder::MessageLayout&)> where) {
    builder::MessageLayout layout;
    Bytes bytes = builder::buildMessage(fields, &layout);
    bytes.resize(where(layout));
    return bytes;
}

// In the timing rows, notBefore may lie at most 300 seconds after now (299 and 300 pass, 301
// fails). Now may equal notAfter, but 10 ms later it fails.
const FaultCase kFaultCases[] = {
    {"Valid", built, TOLV_OK, ""},
    {"StartsIn299Seconds",
     [](MessageFields& s) {
         s.notBefore = at(test::fixedNow() + seconds(299));
         return built(s);
     },
     TOLV_OK, ""},
    {"StartsIn300Seconds",
     [](MessageFields& s) {
         s.notBefore = at(test::fixedNow() + seconds(300));
         return built(s);
     },
     TOLV_OK, ""},
    {"StartsIn301Seconds",
     [](MessageFields& s) {
         s.notBefore = at(test::fixedNow() + seconds(301));
         return built(s);
     },
     TOLV_E_WRONG_TIME, " E Current time is outside the epayment timestamps"},
    {"EndsNow",
     [](MessageFields& s) {
         s.notAfter = at(test::fixedNow());
         return built(s);
     },
     TOLV_OK, ""},
    {"EndedOneHundredthAgo",
     [](MessageFields& s) {
         s.notAfter = at(test::fixedNow() - milliseconds(10));
         return built(s);
     },
     TOLV_E_WRONG_TIME, " E Current time is outside the epayment timestamps"},
    {"WrongMessageTag",
     [](MessageFields& s) {
         s.messageTag[0] = 'v';
         return built(s);
     },
     TOLV_E_EPAYMENT_TAG, " E Invalid epayment tag"},
    {"WrongControlTag",
     [](MessageFields& s) {
         // Flips the lowest bit of the control tag's last byte, which is enough for the tag to be
         // refused.
         s.controlTag[15] ^= 1;
         return built(s);
     },
     TOLV_E_TOLV_TAG, " E Invalid Tolv tag"},
    {"WrongVersion",
     [](MessageFields& s) {
         s.version = {0x00, 0x02, 0x00, 0x00};
         return built(s);
     },
     TOLV_E_VERSION, " E Illegal epayment version number"},
    {"ImpossibleNotBefore",
     [](MessageFields& s) {
         // Month 13 cannot be converted. The log line keeps the code 0x00000057 for both bad
         // timestamps.
         s.notBefore = "2024132300000000";
         return built(s);
     },
     TOLV_E_TIME_CONVERSION, " E Failed call to SystemTimeToFileTime; ret code is 0x00000057"},
    {"LettersInNotAfter",
     [](MessageFields& s) {
         // A letter O stands where a digit belongs.
         s.notAfter = "2024030514O70900";
         return built(s);
     },
     TOLV_E_TIME_CONVERSION, " E Failed call to SystemTimeToFileTime; ret code is 0x00000057"},
    {"ThirtyPayments",
     [](MessageFields& s) {
         s.payments.clear();
         // Thirty payments is the largest count accepted; ThirtyOnePayments is refused.
         for (std::size_t i = 0; i < 30; ++i) s.payments.push_back(builder::samplePayment(i));
         return built(s);
     },
     TOLV_OK, ""},
    {"ThirtyOnePayments",
     [](MessageFields& s) {
         s.payments.clear();
         for (std::size_t i = 0; i < 31; ++i) s.payments.push_back(builder::samplePayment(i));
         return built(s);
     },
     TOLV_E_TOO_MANY_PAYMENTS, " E More than 30 payments in the input message"},
    {"EncryptionFlagTwoIsPlain",
     [](MessageFields& s) {
         // Flag 2 is still decoded as a plain message with its payments.
         s.encryptionFlag = 2;
         return built(s);
     },
     TOLV_OK, ""},
    {"OneByteTooMany",
     [](MessageFields& s) {
         Bytes bytes = built(s);
         // One byte past the announced length gives the same code as one byte short.
         bytes.push_back(0);
         return bytes;
     },
     TOLV_E_LENGTH_MISMATCH, " E Parsed length is lesser then the announced epayment length"},
    {"OneByteShortInSignature",
     [](MessageFields& s) {
         Bytes bytes = built(s);
         bytes.pop_back();
         return bytes;
     },
     TOLV_E_LENGTH_MISMATCH, " E Parsed length is lesser then the announced epayment length"},
    {"CutInsideServerCertificate",
     [](MessageFields& s) { return cutAt(s, [](const auto& l) { return l.serverCertificate + 4 + 100; }); },
     TOLV_E_TRUNCATED, " E Truncated epayment message"},
    {"CutInsideCaEntry",
     [](MessageFields& s) { return cutAt(s, [](const auto& l) { return l.caCount + 4 + 4 + 10; }); }, TOLV_E_TRUNCATED,
     " E Truncated epayment message"},
    {"CutInsideTrailerLength", [](MessageFields& s) { return cutAt(s, [](const auto& l) { return l.trailer + 2; }); },
     TOLV_E_TRUNCATED, " E Truncated epayment message"},
    {"FifteenBytes", [](MessageFields& s) { return cutAt(s, [](const auto&) { return std::size_t{15}; }); },
     TOLV_E_TRUNCATED, " E Truncated epayment message"},
    {"FifteenBytesOfAWrongTag", [](MessageFields&) { return Bytes(15, 'x'); }, TOLV_E_TRUNCATED,
     " E Truncated epayment message"},
    {"DetailUrlRunsToTheEnd",
     [](MessageFields& s) {
         builder::MessageLayout layout;
         Bytes bytes = builder::buildMessage(s, &layout);
         // The message ends inside the last payment's detail URL.
         const std::string& url = s.payments.back().detailUrl;
         // The last URL ends one byte plus kTerminatorSize bytes before the trailer. Cutting at
         // half its length, for example 10 characters before the end of a 20-character URL, leaves
         // text with no end, which gives TOLV_E_CORRUPTED rather than TOLV_E_TRUNCATED.
         const std::size_t urlEnd = layout.trailer - kTerminatorSize - 1;
         bytes.resize(urlEnd - url.size() / 2);
         return bytes;
     },
     TOLV_E_CORRUPTED, " E Corrupted epayment message"},
    {"CaCountZeroReadsOneEntry",
     [](MessageFields& s) {
         // Count zero still reads one entry, but no CA is authorised.
         s.caCount = 0;
         return built(s);
     },
     TOLV_OK, ""},
    {"HugeCaCount",
     [](MessageFields& s) {
         // A count of 0xFFFFFFFF announces entries far past the end of the input, so the message
         // is refused as truncated.
         s.caCount = 0xFFFFFFFF;
         return built(s);
     },
     TOLV_E_TRUNCATED, " E Truncated epayment message"},
    {"HugeUserIdLength",
     [](MessageFields& s) {
         builder::MessageLayout layout;
         Bytes bytes = builder::buildMessage(s, &layout);
         // Sets all four bytes of the user id's length prefix to 0xFF, a length far beyond the
         // input.
         for (int i = 0; i < 4; ++i) bytes[layout.pkiUserId + i] = 0xFF;
         return bytes;
     },
     TOLV_E_TRUNCATED, " E Truncated epayment message"},
    {"HugeTrailerLength",
     [](MessageFields& s) {
         builder::MessageLayout layout;
         Bytes bytes = builder::buildMessage(s, &layout);
         for (int i = 0; i < 4; ++i) bytes[layout.trailer + i] = 0xFF;
         return bytes;
     },
     TOLV_E_TRUNCATED, " E Truncated epayment message"},
    {"HugeSignatureLength",
     [](MessageFields& s) {
         builder::MessageLayout layout;
         Bytes bytes = builder::buildMessage(s, &layout);
         // A huge signature length is reported as a length mismatch, not as truncation.
         for (int i = 0; i < 4; ++i) bytes[layout.serverSignature + i] = 0xFF;
         return bytes;
     },
     TOLV_E_LENGTH_MISMATCH, " E Parsed length is lesser then the announced epayment length"},
    {"HugeImageLength",
     [](MessageFields& s) {
         // With an empty image, the image length is followed directly by the detail URL.
         s.payments[0].image.clear();
         builder::MessageLayout layout;
         Bytes bytes = builder::buildMessage(s, &layout);
         // header, record data block, reference block, then the image length.
         const std::size_t image = layout.paymentsSection + kPaymentsHeaderSize + 4 + s.payments[0].recordData.size() +
                                   4 + s.payments[0].reference.size();
         // Each 4 is a length prefix, so the image length sits after the header, the record data
         // with its prefix and the reference with its prefix.
         for (int i = 0; i < 4; ++i) bytes[image + i] = 0xFF;
         return bytes;
     },
     TOLV_E_TRUNCATED, " E Truncated epayment message"},
    {"EncryptedCutInsideItsBlocks",
     [](MessageFields& s) {
         // Replaces the sample with the encrypted one and cuts 64 bytes past the first 4 bytes of
         // its payments section.
         s = builder::sampleEncryptedMessage(test::fixedNow());
         return cutAt(s, [](const auto& l) { return l.paymentsSection + 4 + 64; });
     },
     TOLV_E_TRUNCATED, " E Truncated epayment message"},
};

class MessageFaults : public MessageDecoding, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MessageFaults, GiveTheirCodeAndLogLine) {
    const auto& c = GetParam();
    MessageFields fields = builder::sampleMessage(2, test::fixedNow());
    EXPECT_EQ(parse(c.make(fields)), c.code);
    // An empty logLine means no log line is checked for this row.
    if (*c.logLine) {
        EXPECT_TRUE(logged(c.logLine)) << c.logLine;
    }
    // A failed parse leaves no partial result in message_, even when payments or CA entries were
    // read before the fault.
    if (c.code != TOLV_OK) {
        // Nothing decoded so far survives a failure.
        EXPECT_TRUE(message_.payments.empty());
        EXPECT_TRUE(message_.caEntries.empty());
        EXPECT_TRUE(message_.message.empty());
    }
}

// Each row's name becomes the test name, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(Cases, MessageFaults, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(MessageDecoding, CaCountZeroLeavesNoAuthorisedCa) {
    MessageFields fields = builder::sampleMessage(1, test::fixedNow());
    fields.caCount = 0;
    ASSERT_EQ(parse(fields), TOLV_OK);
    // One entry is still read, but a count of zero leaves authorisedCAs() empty.
    EXPECT_EQ(message_.caEntries.size(), 1u);
    EXPECT_TRUE(message_.authorisedCAs().empty());
}

TEST_F(MessageDecoding, EncryptionFlagTwoParsesThePayments) {
    MessageFields fields = builder::sampleMessage(2, test::fixedNow());
    fields.encryptionFlag = 2;
    ASSERT_EQ(parse(fields), TOLV_OK);
    EXPECT_EQ(message_.encryptionFlag, 2);
    EXPECT_FALSE(message_.encrypted());
    EXPECT_EQ(message_.payments.size(), 2u);
}

// Every prefix of a good message is refused, and no prefix makes the decoder read past its end
// (the sanitizer build checks the reads).
TEST_F(MessageDecoding, EveryPrefixIsRefused) {
    // Covers both a plain message with three payments and an encrypted one.
    for (const auto& fields :
         {builder::sampleMessage(3, test::fixedNow()), builder::sampleEncryptedMessage(test::fixedNow())}) {
        const Bytes whole = builder::buildMessage(fields);
        // Every length from zero up to one byte short of the whole message.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            const int code = parse(prefix);
            // Any of the three refusal codes is accepted for a prefix, since which one applies
            // depends on where the cut falls.
            EXPECT_TRUE(code == TOLV_E_TRUNCATED || code == TOLV_E_CORRUPTED || code == TOLV_E_LENGTH_MISMATCH)
                << "length " << length << " code " << code;
        }
    }
}

TEST_F(MessageDecoding, ValidityWindowEnds) {
    const FileTime notBefore = 1'000'000 * kFileTimeUnitsPerSecond;
    const FileTime notAfter = notBefore + 3600 * kFileTimeUnitsPerSecond;
    // The start bound is inclusive with kStartAllowance: notBefore - kStartAllowance passes and
    // one unit earlier fails. The end bound is inclusive with no allowance.
    EXPECT_TRUE(withinValidity(notBefore, notAfter, notBefore - kStartAllowance));
    EXPECT_FALSE(withinValidity(notBefore, notAfter, notBefore - kStartAllowance - 1));
    EXPECT_TRUE(withinValidity(notBefore, notAfter, notAfter));
    EXPECT_FALSE(withinValidity(notBefore, notAfter, notAfter + 1));
}

class PaymentsBlock : public test::EPaymentTest {};

TEST_F(PaymentsBlock, DecryptedBlockMayCarryBytesAfterItsTerminator) {
    PaymentsHeader header{};
    header.fill(0x42);
    Bytes block = builder::buildPaymentsBlock(header, {builder::samplePayment(0)});
    const std::size_t blockSize = block.size();
    // Bytes after the terminator are allowed in a decrypted block.
    block.insert(block.end(), {1, 2, 3, 4, 5, 6, 7, 8});  // cipher padding, ignored
    PaymentsHeader parsedHeader{};
    std::vector<PaymentRecord> records;
    std::size_t consumed = 0;
    ASSERT_EQ(parsePayments(ByteView(block.data(), block.size()), parsedHeader, records, consumed), TOLV_OK);
    // consumed stops at the terminator, so the eight padding bytes are not counted.
    EXPECT_EQ(consumed, blockSize);
    EXPECT_EQ(parsedHeader, header);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].reference, builder::samplePayment(0).reference);
}

TEST_F(PaymentsBlock, RefusesBlocksWithoutRecordsOrTerminator) {
    PaymentsHeader header{};
    const Bytes good = builder::buildPaymentsBlock(header, {builder::samplePayment(0)});
    struct Case {
        const char* name;
        Bytes block;
        int code;
    } cases[] = {
        {"HeaderOnly", Bytes(kPaymentsHeaderSize, 0), TOLV_E_TRUNCATED},
        {"ShortHeader", Bytes(kPaymentsHeaderSize - 1, 0), TOLV_E_TRUNCATED},
        {"TerminatorOneByteShort", Bytes(good.begin(), good.end() - 1), TOLV_E_TRUNCATED},
        {"NoZeroAfterRecordBlocks", Bytes(good.begin(), good.end() - kTerminatorSize - 1), TOLV_E_CORRUPTED},
    };
    for (const auto& c : cases) {
        PaymentsHeader parsedHeader{};
        std::vector<PaymentRecord> records;
        std::size_t consumed = 0;
        EXPECT_EQ(parsePayments(ByteView(c.block.data(), c.block.size()), parsedHeader, records, consumed), c.code)
            << c.name;
        // A refused block also leaves records empty.
        EXPECT_TRUE(records.empty()) << c.name;
    }
}

TEST_F(MessageDecoding, Base64StepLogsItsFailure) {
    std::vector<uint8_t> decoded;
    // Text that is not base64 is refused and the failure is logged.
    EXPECT_EQ(decodeMessageText("not base64!", decoded), TOLV_E_BASE64_INPUT);
    EXPECT_TRUE(logged(" E The input epayment could not be decoded using sec_b64_decode_buff"));
    const MessageFields fields = builder::sampleMessage(1, test::fixedNow());
    // The builder's text form decodes back to the exact binary message.
    ASSERT_EQ(decodeMessageText(builder::buildMessageText(fields), decoded), TOLV_OK);
    EXPECT_EQ(decoded, builder::buildMessage(fields));
}

}  // namespace
}  // namespace epayment
