// The search form, the folder dialog and the collector's main screen as windows, offscreen, driven
// with clicks on their named widgets; real fixture trees with their own mount table, real files.
#include "collector/qt/collector_window.h"
#include "counterparties/qt/dir_selection_window.h"
#include "counterparties/qt/dirpicker_window.h"
#include "counterparties/qt/select_windows.h"
#include "counterparties_test_env.h"
#include "golden_fixture.h"
#include "tests/support/window_test_support.h"
#include "tools/zdb-fixtures/zdb_fixtures.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using counterparties_test::ReadFile;

// Looks the widget up by object name anywhere below window. When nothing matches, a non-fatal
// failure carrying the name is recorded and null is returned, so the test goes on and the log says
// which widget was missing.
template <class T>
T* Find(QWidget* window, const char* name) {
    T* widget = window->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Each test gets a fake disk folder, mounted through a mount table of its own, and an offscreen
// application. Every search and drive list therefore sees only folders built under disk_.
class WindowsTest : public counterparties_test::CounterpartiesTest {
protected:
    void SetUp() override {
        CounterpartiesTest::SetUp();
        // disk_ is created before the mount table names it, so the table points at a folder that
        // already exists.
        disk_ = MakeFolder("disk");
        // Two entries are written: a proc line and /dev/test mounted on disk_. The folder dialog
        // test expects exactly one drive, disk_ + "/", so the code under test must leave the proc
        // line out.
        counterparties_test::WriteFile(root_ + "/mounts",
                                       "proc /proc proc rw 0 0\n/dev/test " + disk_ + " ext4 rw 0 0\n");
        SetEnv("QORDA_MOUNT_TABLE", root_ + "/mounts");
        test_support::windows::offscreenApplication();
    }
    // Answers the windows and boxes from a script, one line each, in order.
    void Script(const std::vector<std::string>& lines) {
        // The joined text ends every answer, the last included, with a newline. For example {"OK",
        // "ButtonClose"} becomes "OK\nButtonClose\n".
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        counterparties_test::WriteFile(root_ + "/ui-script.txt", text);
        // The variable is set after the file is written, and before the window that reads it is
        // shown.
        SetEnv("QORDA_UI_SCRIPT", root_ + "/ui-script.txt");
    }
    std::vector<std::string> MessageBoxes() const {
        // Only journal lines that start with the messagebox tag are kept, whole. A test can then
        // compare the title, text, flag and answer fields in one string.
        std::vector<std::string> boxes;
        for (const std::string& line : JournalLines())
            if (line.starts_with("messagebox\t")) boxes.push_back(line);
        return boxes;
    }
    // No export file (own temporary file or XML) is left in the temporary folder.
    bool NoExportFilesLeft() const {
        // Only the top level of tmp_ is scanned. Any name ending in .tmp or .xml counts as a
        // leftover, whether it was written by the export or by anything else.
        for (const auto& entry : fs::directory_iterator(tmp_)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".tmp") || name.ends_with(".xml")) return false;
        }
        return true;
    }
    static QCheckBox* CheckOf(QTableWidget* grid, int row) {
        // The tick box is not the cell item itself. It is a child of the widget placed in column
        // 0, named Check<row>; row 2 gives "Check2". This is also the name the UI script uses.
        return grid->cellWidget(row, 0)->findChild<QCheckBox*>(QString("Check%1").arg(row));
    }
    std::string disk_;
};

TEST_F(WindowsTest, SearchFormListsTheDatabasesAndGivesTheTickedOnesInGridOrder) {
    // disk/one gets both database kinds, which is why the grid shows two rows for the same folder
    // (Orvalis, then MT101).
    zdb_fixtures::WriteLzvDatabase(MakeFolder("disk/one"), {}, {});
    zdb_fixtures::WriteRftDatabase(disk_ + "/one", {});
    zdb_fixtures::WriteRftDatabase(MakeFolder("disk/two"), {});
    counterparties::DirpickerWindow window("DE", &platform::mounts::mountTable);
    window.show();
    auto* status = Find<QLabel>(&window, "StatusPanel0");
    // The search runs while the event loop turns. The status only reads "Beendet", the German end
    // text for "DE", once it is done.
    ASSERT_TRUE(test_support::windows::waitUntil([&] { return status->text() == "Beendet"; }))
        << status->text().toStdString();
    EXPECT_EQ(window.windowTitle(), "Verfügbare Datenbanken");
    EXPECT_EQ(Find<QToolButton>(&window, "ToolButtonGo")->toolTip(), "Start");
    EXPECT_FALSE(Find<QToolButton>(&window, "ToolButtonStop")->isVisible());

    auto* grid = Find<QTableWidget>(&window, "AdvStringGrid1");
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(0, 1)->text().toStdString(), disk_ + "/one/");
    EXPECT_EQ(grid->item(0, 2)->text(), "Orvalis");
    EXPECT_EQ(grid->item(0, 2)->data(Qt::UserRole).toInt(), counterparties::kLZVDatabase);
    EXPECT_EQ(grid->item(1, 2)->text(), "MT101");
    EXPECT_EQ(grid->item(2, 1)->text().toStdString(), disk_ + "/two/");
    ASSERT_NE(CheckOf(grid, 0), nullptr);
    EXPECT_FALSE(CheckOf(grid, 0)->isChecked());
    EXPECT_FALSE(grid->item(0, 1)->flags() & Qt::ItemIsEditable);

    // The user ticks the last row, then the first; Go.
    QTest::mouseClick(CheckOf(grid, 2), Qt::LeftButton);
    // Row 2 is ticked before row 0. The result below still lists one before two, so the order
    // follows the grid and not the clicks.
    QTest::mouseClick(CheckOf(grid, 0), Qt::LeftButton);
    QTest::mouseClick(Find<QToolButton>(&window, "ToolButtonGo"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    // The presenter's result is only set when Go is pressed, which is why it is checked before
    // being dereferenced.
    ASSERT_TRUE(window.presenter().Result());
    const counterparties::FolderList& chosen = *window.presenter().Result();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].folder, disk_ + "/one/");
    EXPECT_EQ(chosen[0].kind, counterparties::kLZVDatabase);
    EXPECT_EQ(chosen[1].folder, disk_ + "/two/");
    EXPECT_EQ(chosen[1].kind, counterparties::kRFTDatabase);
}

TEST_F(WindowsTest, StopDuringTheSearchKeepsTheRowsFound) {
    zdb_fixtures::WriteRftDatabase(disk_, {});  // found in the first folder searched
    // The fifty extra folders keep the search busy, so Stop can land while it is still running.
    for (int i = 0; i < 50; ++i) zdb_fixtures::WriteRftDatabase(MakeFolder("disk/later" + std::to_string(i)), {});
    counterparties::DirpickerWindow window("EN", &platform::mounts::mountTable);
    auto* stop = Find<QToolButton>(&window, "ToolButtonStop");
    bool pressed = false;
    // The user presses Stop as soon as the first row shows.
    window.presenter().subscribe([&](const counterparties::DirpickerState& state) {
        // The callback fires on every state change. The pressed flag makes sure the click is
        // queued once, at the first row.
        if (state.rows.size() != 1 || pressed) return;
        pressed = true;
        // The click is queued on the event loop rather than made inside the presenter's
        // notification. Go must be disabled and Stop visible while the search runs.
        QTimer::singleShot(0, &window, [&] {
            EXPECT_TRUE(stop->isVisible());
            EXPECT_FALSE(Find<QToolButton>(&window, "ToolButtonGo")->isEnabled());
            QTest::mouseClick(stop, Qt::LeftButton);
        });
    });
    window.show();
    auto* status = Find<QLabel>(&window, "StatusPanel0");
    ASSERT_TRUE(test_support::windows::waitUntil([&] { return status->text() == "Interrupted"; }))
        << status->text().toStdString();
    EXPECT_TRUE(pressed);
    // Stopping keeps the one row already found and enables Go again.
    EXPECT_EQ(Find<QTableWidget>(&window, "AdvStringGrid1")->rowCount(), 1);
    EXPECT_TRUE(Find<QToolButton>(&window, "ToolButtonGo")->isEnabled());
}

TEST_F(WindowsTest, FolderDialogStartsAtTheMultiCashFolderAndListsTheDrives) {
    // The start folder has to exist under the registry base path. The dialog is expected to open
    // on base + "/mc/MCCWIN/DAT".
    fs::create_directories(disk_ + "/mc/MCCWIN/DAT");
    // The registry file under root_/machine holds the base path value, which is disk_ + "/mc"
    // here.
    counterparties_test::WriteFile(root_ + "/machine/registry.reg",
                                   "Windows Registry Editor Version 5.00\n\n"
                                   "[HKEY_LOCAL_MACHINE\\Software\\Omikron\\Multicash\\BasisPfad]\n@=\"" +
                                       disk_ + "/mc\"\n");
    counterparties::DirSelectionWindow window("fr");
    window.show();
    EXPECT_EQ(window.windowTitle(), "Sélection du répertoire de base de données Orvalis");
    EXPECT_EQ(Find<QPushButton>(&window, "ButtonCancel")->text(), "Annuler");
    auto* drives = Find<QComboBox>(&window, "DriveComboBox1");
    ASSERT_EQ(drives->count(), 1);
    EXPECT_EQ(drives->currentText().toStdString(), disk_ + "/");
    // OK is pressed without moving through the tree, so the result is the start folder itself.
    QTest::mouseClick(Find<QPushButton>(&window, "ButtonOk"), Qt::LeftButton);
    EXPECT_EQ(window.presenter().Result(), disk_ + "/mc/MCCWIN/DAT");
}

TEST_F(WindowsTest, CollectorInFrenchSearchesTheDisksAndSavesTheXmlByScript) {
    // The golden fixture writes both database kinds into one folder. That folder gives two grid
    // rows, which the script ticks as Check1 and Check0.
    counterparties_test::WriteGoldenFixture(MakeFolder("disk/orvalis/data"));
    const std::string saved = root_ + "/export.XML";
    collector::CollectorWindow window;
    EXPECT_TRUE(Find<QRadioButton>(&window, "RBtnFromDir")->isChecked());
    // The screen starts in English; the user chooses "Français" in the menu before the script
    // goes on.
    Script({"RBtnAnyDir", "ButtonExtract", "Check1", "Check0", "ToolButtonGo", saved, "OK", "ButtonClose"});
    std::string titleInFrench;
    // The title is captured inside the queued call, after French is chosen. It is checked only
    // once the window has closed.
    QTimer::singleShot(0, &window, [&] {
        EXPECT_EQ(window.windowTitle(), "Qorda Counterparties collector");
        window.languageMenu()->findChild<QAction*>("Mnu_French")->trigger();
        EXPECT_TRUE(window.languageMenu()->findChild<QAction*>("Mnu_French")->isChecked());
        EXPECT_FALSE(window.languageMenu()->findChild<QAction*>("Mnu_English")->isChecked());
        EXPECT_EQ(Find<QPushButton>(&window, "ButtonExtract")->text(), "Extraire");
        titleInFrench = window.windowTitle().toStdString();
    });
    window.show();
    ASSERT_TRUE(test_support::windows::waitUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(titleInFrench, "Outil pour copier des contreparties en Qorda");

    // The saved export must equal the checked-in golden file byte for byte, so any change in
    // layout or encoding shows up here.
    EXPECT_EQ(ReadFile(saved), ReadFile(counterparties_test::GoldenFilePath()));
    std::vector<std::string> journal = JournalLines();
    // The journal lines give the dialog title in French, so the language choice reached the
    // dialogs opened later.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "dialog\tBases de données disponibles\tFormDirpicker\t0x0\t"),
              journal.end())
        << ::testing::PrintToString(journal);
    EXPECT_NE(std::find(journal.begin(), journal.end(), "savefile\t\tFichiers XML|*.XML\t0x0\t" + saved), journal.end())
        << ::testing::PrintToString(journal);
    EXPECT_EQ(MessageBoxes(), std::vector<std::string>{"messagebox\tOutil pour copier des contreparties en Qorda\t"
                                                       "Extraction terminée et réussie\t0x40\tOK"});
    // A successful export still leaves no temporary or XML file behind in tmp_.
    EXPECT_TRUE(NoExportFilesLeft());
}

// The folder dialog opens because the from-folder radio button is checked by default. Cancel there
// ends the run with a warning box that carries a different flag from the success box, and no file
// is written.
TEST_F(WindowsTest, CollectorWithTheFolderDialogCancelledExtractsNothing) {
    collector::CollectorWindow window;
    Script({"ButtonExtract", "ButtonCancel", "OK", "ButtonClose"});
    window.show();
    ASSERT_TRUE(test_support::windows::waitUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(MessageBoxes(), std::vector<std::string>{"messagebox\tQorda Counterparties collector\t"
                                                       "Process canceled: no extraction occurred !\t0x30\tOK"});
    EXPECT_TRUE(NoExportFilesLeft());
}

}  // namespace
