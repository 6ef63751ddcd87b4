// The control module as a page uses it: registration with the two "safe" categories, creation
// by ProgID in qorda-page, TolvSignEPayment and the reply text that only a successful call
// replaces.
#include <gtest/gtest.h>

#include "platform/controls/guid.h"
#include "platform/controls/registration.h"
#include "signing_fixture.h"

namespace epayment::test {
namespace {

namespace pc = platform::controls;

// Each test registers the control with qorda-regsvr before creating it from a page.
class SigningControl : public SigningTest {
protected:
    void SetUp() override {
        SigningTest::SetUp();
        std::string out;
        // Standard error is merged into out, so a failed registration shows its messages.
        ASSERT_EQ(run(binary("qorda-regsvr") + " " + binary("libTolvActiveX.so") + " 2>&1", &out), 0) << out;
    }

    // Runs a page script with the message as its argument; standard output.
    std::string page(const std::string& script, const std::string& argument, const std::vector<std::string>& ui) {
        writeFile(root_ / "page.js", script);
        std::string lines;
        // One line per prompt answer, in the order the control asks.
        for (const auto& line : ui) lines += line + "\n";
        writeFile(root_ / "ui-script.txt", lines);
        writeFile(root_ / "message.b64", argument);
        std::string out;
        // The message is read from a file with $(cat) inside double quotes, so the base64 text
        // reaches the page as a single argument.
        EXPECT_EQ(run("QORDA_UI_SCRIPT='" + (root_ / "ui-script.txt").string() + "' " + binary("qorda-page") + " '" +
                          (root_ / "page.js").string() + "' \"$(cat '" + (root_ / "message.b64").string() + "')\" 2>&1",
                      &out),
                  0)
            << out;
        return out;
    }
};

TEST_F(SigningControl, RegistersAsSafeForScriptingAndInitialisation) {
    // Checks that the class id is registered under both category ids.
    const auto clsid = pc::guidLiteral("{AD88E4C8-CC80-4661-AA64-808D64826519}");
    EXPECT_TRUE(pc::classImplementsCategory(clsid, pc::guidLiteral("{7DD95801-9882-11CF-9FA9-00AA006C42C4}")));
    EXPECT_TRUE(pc::classImplementsCategory(clsid, pc::guidLiteral("{7DD95802-9882-11CF-9FA9-00AA006C42C4}")));
}

TEST_F(SigningControl, OnlyASuccessfulCallReplacesTheReply) {
    makeCard();
    const auto message = fields();
    const std::string text = messageText(message);
    const std::string script =
        "var c = new ActiveXObject('TOLVACTIVEX.TolvActiveXCtrl.1');\n"
        "print('empty before: ' + (c.TolvSignedReply === ''));\n"
        "print('empty argument: ' + c.TolvSignEPayment(''));\n"
        "print('signed: ' + c.TolvSignEPayment(scriptArgs[0]));\n"
        "var first = c.TolvSignedReply;\n"
        "c.TolvSignedReply = 'from the page';\n"
        "print('put ignored: ' + (c.TolvSignedReply === first));\n"
        "print('cancelled: ' + c.TolvSignEPayment(scriptArgs[0]));\n"
        "print('kept: ' + (c.TolvSignedReply === first));\n"
        "print('reply ' + first);\n";
    // The answers agree and the PIN twice serve the first signing call; cancel ends the second
    // call.
    const std::string out = page(script, text, {"agree", kPin, kPin, "cancel"});
    EXPECT_NE(out.find("empty before: true\n"), std::string::npos) << out;
    // An empty argument returns 1 and leaves the reply empty.
    EXPECT_NE(out.find("empty argument: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("signed: 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("put ignored: true\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cancelled: 52\n"), std::string::npos) << out;
    EXPECT_NE(out.find("kept: true\n"), std::string::npos) << out;
    const auto at = out.find("reply ");
    ASSERT_NE(at, std::string::npos);
    // The reply is the text after "reply " up to the end of that line.
    const std::string reply = out.substr(at + 6, out.find('\n', at) - at - 6);
    // verify returns nullopt when the reply is a valid signature of this message.
    EXPECT_EQ(verify(message, text, reply), std::nullopt);
}

}  // namespace
}  // namespace epayment::test
