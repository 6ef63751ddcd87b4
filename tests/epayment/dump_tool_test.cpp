// qorda-epayment-dump run as a process on messages made by the builder.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <sys/wait.h>

#include "epayment/base64.h"
#include "epayment/return_codes.h"
#include "message_builder.h"
#include "test_environment.h"

namespace epayment {
namespace {

using builder::Bytes;
using builder::MessageFields;

// The instant the tool is told to check the window against.
constexpr const char* kNow = "2024030514070900";

// Holds the tool's exit code, or -1 if it could not be started or did not exit normally, plus all
// it wrote to standard output.
struct ToolRun {
    int status = -1;
    std::string output;
};

class DumpTool : public test::EPaymentTest {
protected:
    // Runs the tool through the shell with stderr discarded, feeding a file on standard input when
    // one is given. All output is read to end of file before pclose waits for the process.
    ToolRun run(const std::string& arguments, const std::string& stdinFile = "") {
        std::string command = std::string(QORDA_BIN_DIR) + "/qorda-epayment-dump " + arguments + " 2>/dev/null";
        if (!stdinFile.empty()) command += " < '" + stdinFile + "'";
        ToolRun result;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return result;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
        const int status = ::pclose(pipe);
        // A process ended by a signal has no exit status, so it reports -1, the same as a failed
        // popen.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    std::string saveText(const std::string& text) {
        // The counter gives every saved text its own file (message1.b64, message2.b64 and so on),
        // so no case overwrites another.
        const auto path = root_ / ("message" + std::to_string(++files_) + ".b64");
        writeFile(path, text);
        return path.string();
    }

    int files_ = 0;
};

// A message valid from one hour before kNow to one hour after it, unless a row changes it.
MessageFields baseMessage() {
    MessageFields fields = builder::sampleMessage(2, test::fixedNow());
    // Timestamps read as year, month, day, hour, minute, second and hundredths. The window runs
    // from 13:07:09.00 to 15:07:09.00, 7200 s around kNow.
    fields.notBefore = "2024030513070900";
    fields.notAfter = "2024030515070900";
    return fields;
}

std::string textOf(MessageFields& fields) { return builder::buildMessageText(fields); }

std::string textOfBytes(const Bytes& bytes) { return *encodeBase64(bytes); }

struct ToolCase {
    const char* name;
    std::function<std::string(MessageFields&)> text;
    int code;
    // Each row edits a fresh baseMessage, runs the tool at "at" and expects that exit code. "at"
    // defaults to kNow.
    const char* at = kNow;
};

std::vector<ToolCase> toolCases() {
    return {
        {"Valid", textOf, TOLV_OK},
        {"StartsIn299Seconds",
         [](MessageFields& s) {
             // 14:12:08.00 is 299 s after kNow and is still accepted, while 14:12:10.00, 301 s
             // after, is refused. The allowed early start lies between the two.
             s.notBefore = "2024030514120800";
             return textOf(s);
         },
         TOLV_OK},
        {"StartsIn301Seconds",
         [](MessageFields& s) {
             s.notBefore = "2024030514121000";
             return textOf(s);
         },
         TOLV_E_WRONG_TIME},
        {"AtNotAfter", textOf, TOLV_OK, "2024030515070900"},
        {"OneHundredthAfterNotAfter", textOf, TOLV_E_WRONG_TIME, "2024030515070901"},
        {"ThirtyPayments",
         [](MessageFields& s) {
             s.payments.clear();
             // 30 payments are accepted, while the 31-payment row gets the too-many code.
             for (std::size_t i = 0; i < 30; ++i) s.payments.push_back(builder::samplePayment(i));
             return textOf(s);
         },
         TOLV_OK},
        {"ThirtyOnePayments",
         [](MessageFields& s) {
             s.payments.clear();
             for (std::size_t i = 0; i < 31; ++i) s.payments.push_back(builder::samplePayment(i));
             return textOf(s);
         },
         TOLV_E_TOO_MANY_PAYMENTS},
        {"EmptyDetailUrl",
         [](MessageFields& s) {
             s.payments[0].detailUrl.clear();
             return textOf(s);
         },
         TOLV_OK},
        {"LineBreakInside",
         [](MessageFields& s) {
             // Wrapped as mail software wraps it, CR LF after 76 and 152 columns; the length stays
             // a multiple of 4, so only the character rule can refuse it.
             std::string text = textOf(s);
             // The break at 152 goes in first so that the insertion at 76 does not shift it. The
             // four added characters keep the length a multiple of 4.
             text.insert(152, "\r\n");
             text.insert(76, "\r\n");
             return text;
         },
         TOLV_E_BASE64_INPUT},
        {"BlankInside",
         [](MessageFields& s) {
             std::string text = textOf(s);
             // Replacing one character keeps the length, so only that character can cause the
             // refusal.
             text[40] = ' ';
             return text;
         },
         TOLV_E_BASE64_INPUT},
        {"ForeignCharacter",
         [](MessageFields& s) {
             std::string text = textOf(s);
             text[41] = '*';
             return text;
         },
         TOLV_E_BASE64_INPUT},
        {"BadLength", [](MessageFields& s) { return textOf(s).substr(1); }, TOLV_E_BASE64_INPUT},
        {"OneByteTooMany",
         [](MessageFields& s) {
             Bytes bytes = builder::buildMessage(s);
             // The text still decodes cleanly, so both one extra byte and one missing byte are
             // refused by the length check, not by decoding.
             bytes.push_back(0x55);
             return textOfBytes(bytes);
         },
         TOLV_E_LENGTH_MISMATCH},
        {"OneByteTooFew",
         [](MessageFields& s) {
             Bytes bytes = builder::buildMessage(s);
             bytes.pop_back();
             return textOfBytes(bytes);
         },
         TOLV_E_LENGTH_MISMATCH},
        {"CutInsideCertificate",
         [](MessageFields& s) {
             builder::MessageLayout layout;
             Bytes bytes = builder::buildMessage(s, &layout);
             // The bytes end 4 + 17 bytes past the start of the encryption certificate, so input
             // runs out while the certificate is being read.
             bytes.resize(layout.encryptionCertificate + 4 + 17);
             return textOfBytes(bytes);
         },
         TOLV_E_TRUNCATED},
        {"FewerThan16Bytes", [](MessageFields&) { return textOfBytes(builder::bytesOf("Velmar_e-paymen")); },
         TOLV_E_TRUNCATED},
        {"EncryptionFlagTwo",
         [](MessageFields& s) {
             // The tool accepts a flag value of 2.
             s.encryptionFlag = 2;
             return textOf(s);
         },
         TOLV_OK},
    };
}

TEST_F(DumpTool, ExitsWithTheControlsCodeForEachEdgeCase) {
    for (const auto& c : toolCases()) {
        MessageFields fields = baseMessage();
        // Single quotes make the shell pass the saved path as one argument.
        const ToolRun run = this->run(std::string("--at ") + c.at + " '" + saveText(c.text(fields)) + "'");
        EXPECT_EQ(run.status, c.code) << c.name;
        // Besides the exit code, the output must carry a "result" line with the code and its name.
        EXPECT_NE(run.output.find("result             " + std::to_string(c.code) + " " + returnCodeName(c.code)),
                  std::string::npos)
            << c.name << "\n"
            << run.output;
    }
}

TEST_F(DumpTool, PrintsTheFieldsOfAPlainMessage) {
    MessageFields fields = baseMessage();
    fields.payments[1].detailUrl.clear();
    // A newline after the text is accepted.
    const ToolRun run = this->run(std::string("--at ") + kNow + " '" + saveText(textOf(fields) + "\n") + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* expected : {
             "message tag        \"Velmar_e-payment\"\n",
             "control tag        22aadec1de56656c6d61723c7ce02f8a\n",
             "encryption flag    0 (plain)\n",
             "version            00010000\n",
             "not before         2024030513070900\n",
             "not after          2024030515070900\n",
             "validity           7200.00 s\n",
             "PKI user id        \"123456789002\"\n",
             "server cert        300 bytes\n",
             "CA count           1 (1 read)\n",
             "payments           2\n",
             "  payment 1        reference \"REF-2024-1\", image 9 bytes, detail URL "
             "\"https://bank.example/payments/1\", record data 8 bytes\n",
             "  payment 2        reference \"REF-2024-2\", image 9 bytes, detail URL \"\", record data 8 bytes\n",
             "server signature   128 bytes\n",
         })
        EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
}

// Texts of the message reach the terminal only as printable ASCII: anything else is shown in hex.
TEST_F(DumpTool, ShowsControlCharactersOfTheMessageInHex) {
    MessageFields fields = baseMessage();
    fields.payments[0].detailUrl = "\x1b]0;x\a";
    fields.payments[1].reference = builder::bytesOf("REF\n2");
    const ToolRun run = this->run(std::string("--at ") + kNow + " '" + saveText(textOf(fields)) + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    // The escape byte must not reach the output at all. A text holding a non-printable byte is
    // printed wholly as hex, so "REF\n2" becomes 5245460a32.
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
    EXPECT_NE(run.output.find("detail URL 1b5d303b7807, record data"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("reference 5245460a32, image"), std::string::npos) << run.output;
}

TEST_F(DumpTool, ReadsStandardInputAndShowsEncryptedBlocks) {
    MessageFields fields = builder::sampleEncryptedMessage(test::fixedNow());
    fields.notBefore = "2024030513070900";
    fields.notAfter = "2024030515070900";
    // With no file argument, the saved text is fed on standard input.
    const ToolRun run = this->run(std::string("--at ") + kNow, saveText(textOf(fields)));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("encryption flag    1 (encrypted)"), std::string::npos);
    EXPECT_NE(run.output.find("key algorithm      \"RSA_OAEP\""), std::string::npos);
    EXPECT_NE(run.output.find("data algorithm     \"AES 128\""), std::string::npos);
    EXPECT_NE(run.output.find("encrypted block    64 bytes"), std::string::npos);
}

TEST_F(DumpTool, CommandLineAndInputFailures) {
    // A missing input file exits with 66. An unknown option, or an --at value with month 13, exits
    // with 64. Empty input gets the base64 input code.
    EXPECT_EQ(run("'" + (root_ / "absent.b64").string() + "'").status, 66);
    EXPECT_EQ(run("--unknown").status, 64);
    EXPECT_EQ(run("--at 2024133100000000 x").status, 64);
    EXPECT_EQ(run("", saveText("")).status, TOLV_E_BASE64_INPUT);
}

TEST_F(DumpTool, WrongTimeOpensNoPageAndWritesNoControlLog) {
    MessageFields fields = baseMessage();
    setControlString("ErrUrl", "file://" + (root_ / "pages").string() + "/%s.html");
    writeFile(root_ / "pages" / "WrongTime.html", "DD/MM/YYYY HH:MM");
    // 2025-01-01 is after notAfter, so the tool returns the wrong-time code. Even with ErrUrl
    // naming a usable template, it writes no page and no log file.
    EXPECT_EQ(run("--at 2025010100000000 '" + saveText(textOf(fields)) + "'").status, TOLV_E_WRONG_TIME);
    EXPECT_FALSE(std::filesystem::exists(logFolder_ / "WrongTime.html"));
    EXPECT_TRUE(std::filesystem::is_empty(logFolder_));
}

}  // namespace
}  // namespace epayment
