/*
 * Tests the answer chain behind the platform's message boxes, text prompts and save dialogs. An
 * installed backend answers unless a script file is set. A set script gives one line per question
 * and removes it. With neither, a box gets its style's default button and a prompt is cancelled.
 * Each question is appended to a journal file as one tab-separated line, and consent questions
 * take script answers only when a machine registry value allows it.
 */
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "platform_test_env.h"

#include <set>

namespace {

using platform_test::PlatformTest;
using platform_test::readFile;
using platform_test::writeFile;
namespace ui = platform::ui;

// Each test gets fresh journal and script paths from PlatformTest::path. Only the journal is
// switched on, so a test that wants scripted answers must set QORDA_UI_SCRIPT itself.
class UiTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        journal_ = path("journal.txt");
        script_ = path("script.txt");
        // The journal assertions read this file. Without the variable there would be nothing to
        // compare.
        setEnv("QORDA_UI_JOURNAL", journal_);
    }
    void TearDown() override {
        // installBackend takes no owning object here, so a backend a test installed would stay in
        // place for later tests unless it is cleared before the base teardown.
        ui::installBackend(nullptr);
        PlatformTest::TearDown();
    }
    std::string journal_, script_;
};

// The MB_DEFBUTTONn bits pick a button counted among those the style has. A default beyond the
// last button falls back to the first, so YESNO with DEFBUTTON3 answers Yes.
TEST_F(UiTest, DefaultAnswerIsTheDefaultButtonOfTheStyle) {
    struct Case {
        uint32_t style;
        int answer;
    };
    const Case cases[] = {
        {ui::MB_OK | ui::MB_ICONERROR, ui::IDOK},
        {ui::MB_OKCANCEL | ui::MB_DEFBUTTON2, ui::IDCANCEL},
        {ui::MB_YESNO, ui::IDYES},
        {ui::MB_YESNO | ui::MB_DEFBUTTON2, ui::IDNO},
        {ui::MB_YESNO | ui::MB_DEFBUTTON3, ui::IDYES},  // no third button: the first
        {ui::MB_YESNOCANCEL | ui::MB_DEFBUTTON3, ui::IDCANCEL},
        {ui::MB_ABORTRETRYIGNORE | ui::MB_DEFBUTTON2 | ui::MB_SYSTEMMODAL, ui::IDRETRY},
        {ui::MB_RETRYCANCEL | ui::MB_ICONWARNING, ui::IDRETRY},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::defaultAnswer(c.style), c.answer) << std::hex << c.style;
    // Every answer from IDOK to IDNO must name itself and parse back. The loop counts on those IDs
    // being consecutive.
    for (int answer = ui::IDOK; answer <= ui::IDNO; ++answer)
        EXPECT_EQ(ui::answerFromName(ui::answerName(answer)), answer);
    // Names parse regardless of case. An unknown name gives 0, and an unknown ID gives an empty
    // name.
    EXPECT_EQ(ui::answerFromName("yEs"), ui::IDYES);
    EXPECT_EQ(ui::answerFromName("Maybe"), 0);
    EXPECT_EQ(ui::answerName(42), "");
}

// With no backend and no script, the box answers its default, which is No for DEFBUTTON2. The
// question is still journalled.
TEST_F(UiTest, HeadlessMessageBoxAnswersItsDefaultAndIsJournalledEscaped) {
    EXPECT_EQ(ui::messageBox("Cap\ttion", "line1\nline2 C:\\x", ui::MB_YESNO | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2),
              ui::IDNO);
    ui::dialogShown("Upload", "progress");
    // Fields are kind, caption, text, style in hex and answer. Tab, newline and backslash inside a
    // field become \t, \n and \\, so each question stays on one line. dialogShown records style
    // 0x0 and an empty answer.
    EXPECT_EQ(readFile(journal_),
              "messagebox\tCap\\ttion\tline1\\nline2 C:\\\\x\t0x124\tNo\n"
              "dialog\tUpload\tprogress\t0x0\t\n");
}

TEST_F(UiTest, ScriptAnswersInOrderAndConsumesItsLines) {
    // The script mixes a CRLF line, an empty line, a cancel marker, a secret and free text, so
    // each kind of line is checked once.
    writeFile(script_, "no\r\n\n<cancel>\n1234\nplain text\n");
    setEnv("QORDA_UI_SCRIPT", script_);

    EXPECT_EQ(ui::messageBox("Q", "Continue?", ui::MB_YESNO), ui::IDNO);
    // Answering removes the consumed line, including its \r, from the file itself rather than only
    // reading past it.
    EXPECT_EQ(readFile(script_), "\n<cancel>\n1234\nplain text\n");
    // The empty line takes the style's default, which is Cancel for OKCANCEL with DEFBUTTON2. That
    // is why the journal records Cancel.
    EXPECT_EQ(ui::messageBox("Q", "Sure?", ui::MB_OKCANCEL | ui::MB_DEFBUTTON2), ui::IDCANCEL);
    // The <cancel> line cancels a prompt, so askText returns nullopt.
    EXPECT_FALSE(ui::askText("PIN", "Enter the PIN", true));
    // A secret prompt returns the real text but is journalled as *** further down.
    EXPECT_EQ(ui::askText("PIN", "Enter the PIN", true), "1234");
    EXPECT_EQ(ui::askText("Name", "Your name", false), "plain text");
    EXPECT_EQ(readFile(script_), "");
    // Exhausted: the default button.
    EXPECT_EQ(ui::messageBox("Q", "Again?", ui::MB_YESNOCANCEL | ui::MB_DEFBUTTON3), ui::IDCANCEL);
    // An exhausted script gives an empty string, not nullopt, unlike the headless case with no
    // script at all, where the prompt is cancelled.
    EXPECT_EQ(ui::askText("Name", "Your name", false), "");

    EXPECT_EQ(readFile(journal_),
              "messagebox\tQ\tContinue?\t0x4\tNo\n"
              "messagebox\tQ\tSure?\t0x101\tCancel\n"
              "prompt\tPIN\tEnter the PIN\t0x0\t<cancel>\n"
              "prompt\tPIN\tEnter the PIN\t0x0\t***\n"
              "prompt\tName\tYour name\t0x0\tplain text\n"
              "messagebox\tQ\tAgain?\t0x203\tCancel\n"
              "prompt\tName\tYour name\t0x0\t\n");
}

// Three forked processes each take 20 answers from one 60-line script. The combined multiset must
// equal the 60 lines exactly, so each line goes to exactly one process, with none lost or
// repeated.
TEST_F(UiTest, ProcessesSharingOneScriptTakeEachLineOnce) {
    constexpr int kLines = 60, kProcesses = 3;
    std::string script;
    for (int i = 0; i < kLines; ++i) script += "answer" + std::to_string(i) + "\n";
    writeFile(script_, script);
    setEnv("QORDA_UI_SCRIPT", script_);
    // With the journal variable unset, the children write only their taken files.
    unsetEnv("QORDA_UI_JOURNAL");
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(platform_test::forkChild([&, p] {
            std::string taken;
            // value_or("?") turns a cancelled prompt into a line that cannot match any expected
            // answer, so the loss shows up in the comparison.
            for (int i = 0; i < kLines / kProcesses; ++i) taken += ui::askText("c", "p", false).value_or("?") + "\n";
            writeFile(path("taken" + std::to_string(p)), taken);
            return 0;
        }));
    }
    // Each child's lambda returns 0, so any other status means the child failed.
    for (pid_t child : children) EXPECT_EQ(platform_test::waitChild(child), 0);
    std::multiset<std::string> all;
    for (int p = 0; p < kProcesses; ++p) {
        std::istringstream lines(readFile(path("taken" + std::to_string(p))));
        for (std::string line; std::getline(lines, line);) all.insert(line);
    }
    std::multiset<std::string> expected;
    for (int i = 0; i < kLines; ++i) expected.insert("answer" + std::to_string(i));
    EXPECT_EQ(all, expected);
}

// Stands in for the window backend that programs with windows install.
struct RecordingBackend : ui::Backend {
    // Points at a counter owned by the test, which reads it after the backend itself has been
    // handed to installBackend.
    int* calls;
    explicit RecordingBackend(int* c) : calls(c) {}
    // Ignore is no style's default in these tests, so an Ignore answer shows that the backend, not
    // the fallback, answered.
    int messageBox(std::string_view, std::string_view, uint32_t) override {
        ++*calls;
        return ui::IDIGNORE;
    }
    std::optional<std::string> askText(std::string_view, std::string_view, bool) override {
        ++*calls;
        return "typed";
    }
};

// The backend answers while no script is set. Once a script exists it takes precedence, and the
// call count stays at 2.
TEST_F(UiTest, InstalledBackendAnswersUnlessAScriptIsSet) {
    int calls = 0;
    ui::installBackend(std::make_unique<RecordingBackend>(&calls));
    EXPECT_EQ(ui::messageBox("c", "t", ui::MB_ABORTRETRYIGNORE), ui::IDIGNORE);
    // A secret answer from a backend is masked in the journal just like a scripted one.
    EXPECT_EQ(ui::askText("c", "p", true), "typed");
    EXPECT_EQ(calls, 2);
    writeFile(script_, "Abort\n");
    setEnv("QORDA_UI_SCRIPT", script_);
    EXPECT_EQ(ui::messageBox("c", "t", ui::MB_ABORTRETRYIGNORE), ui::IDABORT);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(readFile(journal_),
              "messagebox\tc\tt\t0x2\tIgnore\n"
              "prompt\tc\tp\t0x0\t***\n"
              "messagebox\tc\tt\t0x2\tAbort\n");
}

// With no backend and no script, nobody can type, so the prompt is cancelled and journalled as
// <cancel>.
TEST_F(UiTest, HeadlessPromptIsCancelled) {
    EXPECT_FALSE(ui::askText("PIN", "Enter the PIN", true));
    EXPECT_EQ(readFile(journal_), "prompt\tPIN\tEnter the PIN\t0x0\t<cancel>\n");
}

// A script line gives the path, and <cancel> cancels. An exhausted script accepts the offered
// name. With no script and no backend the dialog is cancelled.
TEST_F(UiTest, SaveDialogIsScriptedLikeThePrompt) {
    writeFile(script_, "/home/user/out.xml\n<cancel>\n");
    setEnv("QORDA_UI_SCRIPT", script_);
    EXPECT_EQ(ui::saveFileName("Save", "XML files|*.xml", "export.xml"), "/home/user/out.xml");
    EXPECT_EQ(ui::saveFileName("Save", "XML files|*.xml", "export.xml"), std::nullopt);
    EXPECT_EQ(ui::saveFileName("Save", "XML files|*.xml", "export.xml"), "export.xml");  // exhausted: the offered name
    unsetEnv("QORDA_UI_SCRIPT");
    EXPECT_EQ(ui::saveFileName("Save", "XML files|*.xml", "export.xml"), std::nullopt);  // nobody to choose
    EXPECT_EQ(readFile(journal_),
              "savefile\tSave\tXML files|*.xml\t0x0\t/home/user/out.xml\n"
              "savefile\tSave\tXML files|*.xml\t0x0\t<cancel>\n"
              "savefile\tSave\tXML files|*.xml\t0x0\texport.xml\n"
              "savefile\tSave\tXML files|*.xml\t0x0\t<cancel>\n");
}

// Consent questions: the script answers only where the machine allows it; otherwise the script is
// left as it is and, with nobody there, the question is refused.
TEST_F(UiTest, ConsentIsScriptedOnlyWhereTheMachineAllowsIt) {
    namespace reg = platform::registry;
    // allowed is the registry DWORD, or nullopt for no value. box, pin and scriptLeft are the
    // expected answers and the script content afterwards.
    struct Case {
        const char* name;
        std::optional<uint32_t> allowed;
        int box;
        std::optional<std::string> pin;
        std::string scriptLeft;
    };
    const Case cases[] = {
        {"no value", std::nullopt, ui::IDNO, std::nullopt, "Yes\n1234\n"},
        {"value 0", 0u, ui::IDNO, std::nullopt, "Yes\n1234\n"},
        {"value 2", 2u, ui::IDNO, std::nullopt, "Yes\n1234\n"},
        {"value 1", 1u, ui::IDYES, "1234", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The registry value outlives each loop pass, so it is deleted first to make every case
        // start from no value.
        reg::deleteValue(reg::Hive::LocalMachine, "Software\\Orvalis", "UiScriptAllowed");
        if (c.allowed) {
            ASSERT_TRUE(reg::setDword(reg::Hive::LocalMachine, "Software\\Orvalis", "UiScriptAllowed", *c.allowed));
        }
        writeFile(script_, "Yes\n1234\n");
        setEnv("QORDA_UI_SCRIPT", script_);
        // Only exactly 1 permits scripted consent. The values 0 and 2, and no value at all, refuse
        // it.
        EXPECT_EQ(ui::scriptMayGiveConsent(), c.allowed == 1u);
        // When consent is not allowed, the box is refused with No, the PIN prompt is cancelled,
        // and both script lines stay in the file.
        EXPECT_EQ(ui::messageBox("Agreement", "Sign?", ui::MB_YESNO, ui::Consent::Yes), c.box);
        EXPECT_EQ(ui::askText("PIN", "Enter the PIN", true, ui::Consent::Yes), c.pin);
        EXPECT_EQ(readFile(script_), c.scriptLeft);
    }
    // Other questions are scripted whatever the machine says.
    reg::deleteValue(reg::Hive::LocalMachine, "Software\\Orvalis", "UiScriptAllowed");
    // QORDA_UI_SCRIPT still points here from the last loop pass. Because the registry value is
    // gone, the No answering below shows that non-consent boxes ignore the machine setting.
    writeFile(script_, "No\n");
    EXPECT_EQ(ui::messageBox("Q", "Go on?", ui::MB_YESNO), ui::IDNO);
}

// A consent box refuses when nobody may answer it: Cancel where it has one, else No.
TEST_F(UiTest, UnansweredConsentBoxIsRefused) {
    struct Case {
        uint32_t style;
        int answer;
    };
    const Case cases[] = {
        {ui::MB_OKCANCEL, ui::IDCANCEL}, {ui::MB_YESNOCANCEL, ui::IDCANCEL},
        {ui::MB_YESNO, ui::IDNO},        {ui::MB_RETRYCANCEL, ui::IDCANCEL},
        {ui::MB_OK, ui::IDOK},
    };
    // A style with only OK has nothing to refuse with, so it still answers OK.
    for (const Case& c : cases) EXPECT_EQ(ui::messageBox("c", "t", c.style, ui::Consent::Yes), c.answer) << c.style;
}

// A backend that nobody attends answers nothing that needs consent.
struct UnattendedBackend : RecordingBackend {
    using RecordingBackend::RecordingBackend;
    // Returning false makes consent questions skip this backend without calling it, while ordinary
    // questions still reach it.
    bool attended() const override { return false; }
};

TEST_F(UiTest, UnattendedBackendIsNotAskedForConsent) {
    int calls = 0;
    ui::installBackend(std::make_unique<UnattendedBackend>(&calls));
    EXPECT_EQ(ui::askText("PIN", "PIN", true, ui::Consent::Yes), std::nullopt);
    EXPECT_EQ(ui::messageBox("c", "t", ui::MB_OKCANCEL, ui::Consent::Yes), ui::IDCANCEL);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ui::askText("Name", "Name", false), "typed");
    EXPECT_EQ(calls, 1);
}

// A backend may be made the first time it is needed, and only then.
TEST_F(UiTest, BackendMadeWhenFirstNeeded) {
    int made = 0, calls = 0;
    // The factory runs neither at install nor when a script answers. It runs on the first question
    // that needs a backend.
    ui::installBackendWhenNeeded([&] {
        ++made;
        return std::make_unique<RecordingBackend>(&calls);
    });
    EXPECT_EQ(made, 0);
    writeFile(script_, "Yes\n");
    setEnv("QORDA_UI_SCRIPT", script_);
    EXPECT_EQ(ui::messageBox("c", "t", ui::MB_YESNO), ui::IDYES);
    EXPECT_EQ(made, 0);  // the script answered
    unsetEnv("QORDA_UI_SCRIPT");
    EXPECT_EQ(ui::messageBox("c", "t", ui::MB_ABORTRETRYIGNORE), ui::IDIGNORE);
    EXPECT_EQ(ui::messageBox("c", "t", ui::MB_ABORTRETRYIGNORE), ui::IDIGNORE);
    // Two backend answers from one factory call show that the backend made then is kept for later
    // questions.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(calls, 2);
}

}  // namespace
