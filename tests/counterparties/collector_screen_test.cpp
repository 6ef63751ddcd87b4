// The collector's main screen without its window: the choices, the languages and what Extract
// does with real databases, real files and the message boxes (journalled, answered by a script).
#include "collector/collector_screen_presenter.h"
#include "counterparties_test_env.h"
#include "golden_fixture.h"
#include "tools/zdb-fixtures/zdb_fixtures.h"

#include <filesystem>

namespace collector {
namespace {

namespace fs = std::filesystem;
using counterparties_test::ReadFile;

// Puts the golden fixture in data_ and scripts the dialogs. Each dialog logs its question with the
// language or filter into asked_ and returns the answer field that is current when it is called. A
// test can therefore change answers between Extract calls.
class CollectorScreenTest : public counterparties_test::CounterpartiesTest {
protected:
    void SetUp() override {
        CounterpartiesTest::SetUp();
        data_ = MakeFolder("data");
        counterparties_test::WriteGoldenFixture(data_);
        dialogs_.selectDirectory = [this](const std::string& language) {
            asked_.push_back("folder " + language);
            return folderAnswer_;
        };
        dialogs_.selectDatabaseFolders = [this](const std::string& language) {
            asked_.push_back("search " + language);
            return foldersAnswer_;
        };
        // Also counts the files in tmp_ at the moment saving is asked, showing whether the XML
        // exists then. Answers are used front first, and an empty list answers as a cancelled
        // dialog.
        dialogs_.saveFile = [this](const std::string& filter) {
            asked_.push_back("save " + filter);
            temporaryFilesWhenSaving_.push_back(TemporaryFiles());
            if (saveAnswers_.empty()) return std::optional<std::string>();
            std::optional<std::string> answer = saveAnswers_.front();
            saveAnswers_.erase(saveAnswers_.begin());
            return answer;
        };
    }

    size_t TemporaryFiles() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(tmp_)) ++count;
        return count;
    }

    // Message-box answers come from the script file named by QORDA_UI_SCRIPT. SetUp unsets that
    // variable, so only tests that call Answer have a script.
    void Answer(const std::string& lines) {
        counterparties_test::WriteFile(root_ + "/ui-script.txt", lines);
        SetEnv("QORDA_UI_SCRIPT", root_ + "/ui-script.txt");
    }

    std::string data_;
    CollectorDialogs dialogs_;
    std::optional<std::string> folderAnswer_;
    std::optional<counterparties::FolderList> foldersAnswer_;
    std::vector<std::optional<std::string>> saveAnswers_;
    std::vector<std::string> asked_;
    std::vector<size_t> temporaryFilesWhenSaving_;
};

// Show must start in English with reading from one folder chosen. Each language choice must then
// change the caption, both buttons and the any-disk label.
TEST_F(CollectorScreenTest, StartsInEnglishWithOneFolderChosenAndFollowsTheMenu) {
    CollectorScreenPresenter screen(dialogs_);
    screen.Show();
    EXPECT_EQ(screen.state().caption, "Qorda Counterparties collector");
    EXPECT_EQ(screen.state().readFrom, ReadFrom::FromDir);
    struct Case {
        const char* code;
        const char* caption;
        const char* extract;
        const char* close;
        const char* anyDir;
    } cases[] = {
        {"FR", "Outil pour copier des contreparties en Qorda", "Extraire", "Fermer",
         "Rechercher les bases de données Orvalis sur tous les disques fixes locaux"},
        {"DE", "Qorda Gegenparteien Kopierer", "Extrahieren", "Schließen",
         "Orvalis-Datenbanken auf allen lokalen festen Datenträgern"},
        {"EN", "Qorda Counterparties collector", "Extract", "Close",
         "Search Orvalis databases on all local fixed disks"},
    };
    for (const Case& c : cases) {
        screen.ChooseLanguage(c.code);
        EXPECT_EQ(screen.state().language, c.code);
        EXPECT_EQ(screen.state().caption, c.caption);
        EXPECT_EQ(screen.state().extractButton, c.extract);
        EXPECT_EQ(screen.state().closeButton, c.close);
        EXPECT_EQ(screen.state().labelAnyDir, c.anyDir);
    }
    screen.ChooseLanguage("DE");
    EXPECT_NE(screen.state().labelFromDir.find("Orvalis  installiert"), std::string::npos);
}

TEST_F(CollectorScreenTest, ExtractFromOneFolderSavesTheXmlWhereChosen) {
    folderAnswer_ = data_;
    const std::string target = root_ + "/saved.XML";
    saveAnswers_ = {target};
    CollectorScreenPresenter screen(dialogs_);
    screen.Show();
    screen.ChooseLanguage("FR");
    screen.Extract();
    // The folder dialog is asked in the current language, then the save dialog with the XML
    // filter; no other dialog appears.
    EXPECT_EQ(asked_, (std::vector<std::string>{"folder FR", "save Fichiers XML|*.XML"}));
    EXPECT_EQ(ReadFile(target), ReadFile(counterparties_test::GoldenFilePath()));
    EXPECT_EQ(TemporaryFiles(), 0u);
    EXPECT_EQ(JournalLines(), std::vector<std::string>{"messagebox\tOutil pour copier des contreparties en "
                                                       "Qorda\tExtraction terminée et réussie\t0x40\tOK"});
}

// Four Extract calls, each ending with nothing to export. Each warning uses the language current
// at that call: the first two English, the last two German.
TEST_F(CollectorScreenTest, NothingChosenOrNothingFoundShowsTheNothingExtractedWarning) {
    CollectorScreenPresenter screen(dialogs_);
    screen.Show();
    screen.Extract();  // the folder dialog cancelled
    folderAnswer_ = MakeFolder("empty");
    screen.Extract();  // a folder without databases
    screen.ChooseReadFrom(ReadFrom::AnyDir);
    screen.ChooseLanguage("DE");
    screen.Extract();  // the search form closed without a result
    // An empty FolderList differs from nullopt: the search returned, but no row was ticked. Both
    // still end with the warning.
    foldersAnswer_ = counterparties::FolderList{};
    screen.Extract();  // rows found, none ticked
    EXPECT_EQ(asked_, (std::vector<std::string>{"folder EN", "folder EN", "search DE", "search DE"}));
    const std::string english =
        "messagebox\tQorda Counterparties collector\tProcess canceled: no extraction occurred !\t0x30\tOK";
    const std::string german =
        "messagebox\tQorda Gegenparteien Kopierer\tProzess abgebrochen: keine Extrahierung erfolgt!\t0x30\tOK";
    EXPECT_EQ(JournalLines(), (std::vector<std::string>{english, english, german, german}));
    EXPECT_EQ(TemporaryFiles(), 0u);
}

TEST_F(CollectorScreenTest, SaveDialogCancelledRemovesTheXmlSilently) {
    // One folder is ticked, and since saveAnswers_ is empty the save dialog answers cancel. The
    // XML existed when saving was asked (count 1), and afterwards it is removed with no message
    // box.
    foldersAnswer_ = counterparties::FolderList{{data_, counterparties::kRFTDatabase}};
    CollectorScreenPresenter screen(dialogs_);
    screen.Show();
    screen.ChooseReadFrom(ReadFrom::AnyDir);
    screen.Extract();
    EXPECT_EQ(temporaryFilesWhenSaving_, std::vector<size_t>{1});
    EXPECT_EQ(TemporaryFiles(), 0u);
    EXPECT_TRUE(JournalLines().empty());
}

TEST_F(CollectorScreenTest, AFailedCopyIsReportedAndTheXmlKeptUntilACopySucceedsOrTheUserGivesUp) {
    folderAnswer_ = data_;
    const std::string unwritable = root_ + "/no-such-folder/out.xml";
    const std::string target = root_ + "/out.xml";
    counterparties_test::WriteFile(target, "the earlier file");

    // Retry, choose a good place.
    Answer("Retry\n");
    // The first target's folder does not exist, so the copy fails. The script answers Retry, and
    // the second save prompt gets the writable target, which replaces the earlier file.
    saveAnswers_ = {unwritable, target};
    CollectorScreenPresenter screen(dialogs_);
    screen.Show();
    screen.Extract();
    // One file at both prompts shows the temporary XML survived the failed copy and was reused for
    // the retry.
    EXPECT_EQ(temporaryFilesWhenSaving_, (std::vector<size_t>{1, 1}));  // the XML stayed for the second try
    EXPECT_EQ(ReadFile(target), ReadFile(counterparties_test::GoldenFilePath()));
    std::vector<std::string> journal = JournalLines();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0], "messagebox\tQorda Counterparties collector\tThe file " + unwritable +
                              " could not be written: No such file or directory.\\n\\nRetry to choose another "
                              "file, Cancel to give up.\t0x15\tRetry");
    EXPECT_EQ(journal[1], "messagebox\tQorda Counterparties collector\tExtraction finished successfully\t0x40\tOK");
    EXPECT_EQ(TemporaryFiles(), 0u);

    // Cancel: given up, no success message, the XML removed.
    Answer("Cancel\n");
    // This time the only answer is unwritable and the script answers Cancel. The run ends without
    // a success line and without an XML in tmp_.
    saveAnswers_ = {unwritable};
    screen.Extract();
    journal = JournalLines();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_NE(journal[2].find("\t0x15\tCancel"), std::string::npos);
    EXPECT_EQ(TemporaryFiles(), 0u);
}

}  // namespace
}  // namespace collector
