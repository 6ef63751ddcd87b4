// The search form, the folder dialog and the collector's main screen as windows, offscreen, driven
// with clicks on their named widgets; real fixture trees with their own mount table, real files.
#include "collector/qt/collector_window.h"
#include "counterparties/qt/dir_selection_window.h"
#include "counterparties/qt/dirpicker_window.h"
#include "counterparties/qt/select_windows.h"
#include "counterparties_test_env.h"
#include "golden_fixture.h"
#include "tools/zdb-fixtures/zdb_fixtures.h"

#include <QAction>
#include <QApplication>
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

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using counterparties_test::ReadFile;

template <class T>
T* Find(QWidget* window, const char* name) {
    T* widget = window->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Waits (a bounded time) until the condition holds, letting the windows work.
bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000 && !condition(); ++i) QTest::qWait(10);
    return condition();
}

// Runs `act` on the modal window named `name` once it is open and `ready` holds for it, from the
// window's own event loop (never from inside a pause the window takes while it works). A window
// that never gets there is closed, so that the test fails instead of waiting for ever.
void WhenModalReady(const char* name, std::function<bool(QWidget*)> ready, std::function<void(QWidget*)> act) {
    auto* poll = new QTimer();
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, name, ready = std::move(ready), act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        bool open = modal && modal->objectName() == name;
        if (open && ready(modal)) {
            poll->stop();
            poll->deleteLater();
            act(modal);
        } else if (++*tries > 1000) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << name << (open ? " never got ready" : " never opened");
            if (modal) modal->close();
        }
    });
    poll->start(10);
}

void WhenModalOpens(const char* name, std::function<void(QWidget*)> act) {
    WhenModalReady(name, [](QWidget*) { return true; }, std::move(act));
}

class WindowsTest : public counterparties_test::CounterpartiesTest {
protected:
    void SetUp() override {
        CounterpartiesTest::SetUp();
        disk_ = MakeFolder("disk");
        counterparties_test::WriteFile(root_ + "/mounts", "proc /proc proc rw 0 0\n/dev/test " + disk_ + " ext4 rw 0 0\n");
        SetEnv("QORDA_MOUNT_TABLE", root_ + "/mounts");
    }
    std::string disk_;
};

TEST_F(WindowsTest, SearchFormListsTheDatabasesAndGivesTheTickedOnesInGridOrder) {
    zdb_fixtures::WriteLzvDatabase(MakeFolder("disk/one"), {}, {});
    zdb_fixtures::WriteRftDatabase(disk_ + "/one", {});
    zdb_fixtures::WriteRftDatabase(MakeFolder("disk/two"), {});
    counterparties::DirpickerWindow window("DE", &platform::mounts::mountTable);
    window.show();
    auto* status = Find<QLabel>(&window, "StatusPanel0");
    ASSERT_TRUE(WaitUntil([&] { return status->text() == "Beendet"; })) << status->text().toStdString();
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
    EXPECT_EQ(grid->item(0, 0)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(grid->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(grid->item(0, 1)->flags() & Qt::ItemIsEditable);

    // The user ticks the last row, then the first; Go.
    grid->item(2, 0)->setCheckState(Qt::Checked);
    grid->item(0, 0)->setCheckState(Qt::Checked);
    QTest::mouseClick(Find<QToolButton>(&window, "ToolButtonGo"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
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
    for (int i = 0; i < 50; ++i) zdb_fixtures::WriteRftDatabase(MakeFolder("disk/later" + std::to_string(i)), {});
    counterparties::DirpickerWindow window("EN", &platform::mounts::mountTable);
    auto* stop = Find<QToolButton>(&window, "ToolButtonStop");
    bool pressed = false;
    // The user presses Stop as soon as the first row shows.
    window.presenter().subscribe([&](const counterparties::DirpickerState& state) {
        if (state.rows.size() != 1 || pressed) return;
        pressed = true;
        QTimer::singleShot(0, &window, [&] {
            EXPECT_TRUE(stop->isVisible());
            EXPECT_FALSE(Find<QToolButton>(&window, "ToolButtonGo")->isEnabled());
            QTest::mouseClick(stop, Qt::LeftButton);
        });
    });
    window.show();
    auto* status = Find<QLabel>(&window, "StatusPanel0");
    ASSERT_TRUE(WaitUntil([&] { return status->text() == "Interrupted"; })) << status->text().toStdString();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(Find<QTableWidget>(&window, "AdvStringGrid1")->rowCount(), 1);
    EXPECT_TRUE(Find<QToolButton>(&window, "ToolButtonGo")->isEnabled());
}

TEST_F(WindowsTest, FolderDialogStartsAtTheMultiCashFolderAndListsTheDrives) {
    fs::create_directories(disk_ + "/mc/MCCWIN/DAT");
    counterparties_test::WriteFile(root_ + "/machine/registry.reg",
                                   "Windows Registry Editor Version 5.00\n\n"
                                   "[HKEY_LOCAL_MACHINE\\Software\\Omikron\\Multicash\\BasisPfad]\n@=\"" + disk_ + "/mc\"\n");
    counterparties::DirSelectionWindow window("fr");
    window.show();
    EXPECT_EQ(window.windowTitle(), "Sélection du répertoire de base de données Orvalis");
    EXPECT_EQ(Find<QPushButton>(&window, "ButtonCancel")->text(), "Annuler");
    auto* drives = Find<QComboBox>(&window, "DriveComboBox1");
    ASSERT_EQ(drives->count(), 1);
    EXPECT_EQ(drives->currentText().toStdString(), disk_ + "/");
    QTest::mouseClick(Find<QPushButton>(&window, "ButtonOk"), Qt::LeftButton);
    EXPECT_EQ(window.presenter().Result(), disk_ + "/mc/MCCWIN/DAT");
}

class CollectorWindowTest : public WindowsTest {
protected:
    // The real search form and folder dialog; the save dialog answers from the list.
    collector::CollectorDialogs Dialogs(QWidget*& parent) {
        collector::CollectorDialogs dialogs;
        dialogs.selectDatabaseFolders = [&parent](const std::string& language) {
            return counterparties::SelectDatabaseFolders(language, parent);
        };
        dialogs.selectDirectory = [&parent](const std::string& language) {
            return counterparties::SelectDirectory(language, parent);
        };
        dialogs.saveFile = [this](const std::string& filter) {
            filters_.push_back(filter);
            return saveAnswer_;
        };
        return dialogs;
    }
    std::optional<std::string> saveAnswer_;
    std::vector<std::string> filters_;
};

TEST_F(CollectorWindowTest, InFrenchSearchesTheDisksAndSavesTheXml) {
    counterparties_test::WriteGoldenFixture(MakeFolder("disk/orvalis/data"));
    saveAnswer_ = root_ + "/export.XML";
    QWidget* parent = nullptr;
    collector::CollectorWindow window(Dialogs(parent));
    parent = &window;
    window.show();
    EXPECT_EQ(window.windowTitle(), "Qorda Counterparties collector");
    EXPECT_TRUE(Find<QRadioButton>(&window, "RBtnFromDir")->isChecked());

    window.languageMenu()->findChild<QAction*>("Mnu_French")->trigger();
    EXPECT_EQ(window.windowTitle(), "Outil pour copier des contreparties en Qorda");
    EXPECT_EQ(Find<QPushButton>(&window, "ButtonExtract")->text(), "Extraire");
    EXPECT_TRUE(window.languageMenu()->findChild<QAction*>("Mnu_French")->isChecked());
    EXPECT_FALSE(window.languageMenu()->findChild<QAction*>("Mnu_English")->isChecked());

    QTest::mouseClick(Find<QRadioButton>(&window, "RBtnAnyDir"), Qt::LeftButton);
    std::string searchTitle;
    WhenModalReady(
        "FormDirpicker",
        [](QWidget* form) { return form->findChild<QLabel*>("StatusPanel0")->text() == "Terminé"; },
        [&](QWidget* form) {
            searchTitle = form->windowTitle().toStdString();
            auto* grid = form->findChild<QTableWidget*>("AdvStringGrid1");
            for (int row = 0; row < grid->rowCount(); ++row) grid->item(row, 0)->setCheckState(Qt::Checked);
            QTest::mouseClick(form->findChild<QToolButton*>("ToolButtonGo"), Qt::LeftButton);
        });
    QTest::mouseClick(Find<QPushButton>(&window, "ButtonExtract"), Qt::LeftButton);

    EXPECT_EQ(searchTitle, "Bases de données disponibles");
    EXPECT_EQ(filters_, std::vector<std::string>{"Fichiers XML|*.XML"});
    EXPECT_EQ(ReadFile(root_ + "/export.XML"), ReadFile(counterparties_test::GoldenFilePath()));
    EXPECT_EQ(JournalLines(), std::vector<std::string>{"messagebox\tOutil pour copier des contreparties en Qorda\t"
                                                       "Extraction terminée et réussie\t0x40\tOK"});
    EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(CollectorWindowTest, CancelledFolderDialogExtractsNothing) {
    QWidget* parent = nullptr;
    collector::CollectorWindow window(Dialogs(parent));
    parent = &window;
    window.show();
    WhenModalOpens("FormDirSelection", [](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>("ButtonCancel"), Qt::LeftButton);
    });
    QTest::mouseClick(Find<QPushButton>(&window, "ButtonExtract"), Qt::LeftButton);
    EXPECT_TRUE(filters_.empty());
    EXPECT_EQ(JournalLines(), std::vector<std::string>{"messagebox\tQorda Counterparties collector\t"
                                                       "Process canceled: no extraction occurred !\t0x30\tOK"});

    QTest::mouseClick(Find<QPushButton>(&window, "ButtonClose"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
