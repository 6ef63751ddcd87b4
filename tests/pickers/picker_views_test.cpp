// The pickers' Qt panels offscreen, driven through QTest as a person would: clicks on tree items
// and list entries, the arrow buttons, keys; the panel's layout at two sizes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "picker_test_env.h"
#include "pickers/dirpicker/dirpicker_view.h"
#include "pickers/filesel/file_selection_view.h"
#include "pickers/filesel/panel_layout.h"
#include "platform/registry/registry.h"
#include "tests/support/window_test_support.h"

namespace picker_tests {
namespace {

namespace reg = platform::registry;

}  // namespace
}  // namespace picker_tests

// Declared in Qt's namespace so gtest finds it by argument-dependent lookup and prints a QString
// in a failed expectation as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace picker_tests {
namespace {

// The shared fixture keeps its application for the life of the process; this program ends it after
// the last test, so that what it holds of the font system is given back before the leak check.
class EndApplication : public ::testing::Environment {
public:
    void TearDown() override { delete QCoreApplication::instance(); }
};
// Registering at static initialization makes gtest call TearDown after the last test. The pointer
// is kept only so the call runs.
const auto* const kEndApplication = ::testing::AddGlobalTestEnvironment(new EndApplication);

class PickerViews : public PickerTest {
protected:
    static void SetUpTestSuite() { test_support::windows::offscreenApplication(); }

    void SetUp() override {
        PickerTest::SetUp();
        usb_ = drive("usb");
        makeFile(usb_ + "/Data/a.txt", 1024);
        makeFile(usb_ + "/Data/b.txt", 1048576);
        makeFile(usb_ + "/Data/2016/report.pdf", 10);
        fs::create_directories(usb_ + "/.hidden/inner");
        // The lambda captures this and reads usb_ each time the presenters ask it for drives.
        drives_ = [this] { return std::vector<pickers::Drive>{{usb_, pickers::DriveKind::Removable, ""}}; };
    }
    void TearDown() override {
        // The panel is destroyed before the base TearDown removes the test folders and restores
        // the environment.
        handle_.reset();
        PickerTest::TearDown();
    }

    // The presenter is started and the view is built on it. handle_ owns the panel, so assigning a
    // new one destroys any earlier panel.
    QWidget* showFilePicker(int width = 640, int height = 360) {
        files_ = std::make_unique<pickers::FileSelectionPresenter>(drives_);
        files_->start();
        handle_ = pickers::createFileSelectionView(*files_, nullptr);
        return show(width, height);
    }
    QWidget* showFolderPicker() {
        folders_ = std::make_unique<pickers::DirpickerPresenter>(drives_);
        folders_->start();
        handle_ = pickers::createDirpickerView(*folders_, nullptr);
        return show(300, 300);
    }
    QWidget* show(int width, int height) {
        auto* panel = static_cast<QWidget*>(handle_->widget());
        panel->resize(width, height);
        panel->show();
        // Waits until the panel is exposed, so geometry checks and clicks act on a widget that has
        // been laid out.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel));
        return panel;
    }
    template <class W>
    W* child(const char* name) {
        // Children are found by object name. A missing one adds a failure naming it and returns
        // null.
        W* widget = static_cast<QWidget*>(handle_->widget())->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Clicks the tree item at this path of texts below the root, expanding on the way with the
    // keyboard as a person would.
    QTreeWidgetItem* clickTreeItem(const std::vector<QString>& texts) {
        auto* tree = child<QTreeWidget>("FoldersTreeView");
        QTreeWidgetItem* item = tree->topLevelItem(0);
        for (const QString& text : texts) {
            tree->setCurrentItem(item);
            QTest::keyClick(tree, Qt::Key_Right);  // expand
            QTreeWidgetItem* next = nullptr;
            for (int i = 0; i < item->childCount(); ++i)
                if (item->child(i)->text(0) == text) next = item->child(i);
            if (!next) {
                ADD_FAILURE() << "no tree item " << text.toStdString();
                return nullptr;
            }
            item = next;
        }
        tree->scrollToItem(item);
        // On the item's image, near its left end: a long text runs past the visible part of the tree.
        const QRect rect = tree->visualItemRect(item);
        // A point 10 pixels in from the item's left edge, at its vertical centre. The check after
        // it shows whether the click really made the item current.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 10, rect.center().y()));
        EXPECT_EQ(tree->currentItem(), item) << "the click reached the item";
        return item;
    }
    void clickRow(const char* list, int row, Qt::KeyboardModifiers modifiers = {}) {
        auto* widget = child<QListWidget>(list);
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, modifiers,
                          widget->visualItemRect(widget->item(row)).center());
    }
    bool press(const char* name) {
        return test_support::windows::pressButton(*static_cast<QWidget*>(handle_->widget()), name);
    }
    QString countText() {
        return test_support::windows::widgetText(*static_cast<QWidget*>(handle_->widget()), "id213").value_or("<none>");
    }
    // One character per button, in the order SelectFile, SelectAllFiles, UnselectAllFiles,
    // UnselectFile, with '1' meaning enabled. Example: "0100" right after opening Data with
    // nothing marked, so only SelectAllFiles is enabled.
    std::string buttons() {
        std::string states;
        for (const char* name : {"SelectFile", "SelectAllFiles", "UnselectAllFiles", "UnselectFile"})
            states += child<QPushButton>(name)->isEnabled() ? "1" : "0";
        return states;
    }
    QStringList texts(const char* list) {
        QStringList out;
        auto* widget = child<QListWidget>(list);
        for (int i = 0; i < widget->count(); ++i) out << widget->item(i)->text();
        return out;
    }

    std::string usb_;
    pickers::DriveSource drives_;
    std::unique_ptr<pickers::FileSelectionPresenter> files_;
    std::unique_ptr<pickers::DirpickerPresenter> folders_;
    std::unique_ptr<pickers::PanelHandle> handle_;
};

TEST_F(PickerViews, ExpandSelectAddAndRemoveByClicks) {
    showFilePicker();
    const QString driveText = QString::fromStdString("Removable disk (" + usb_ + ") ");
    ASSERT_NE(clickTreeItem({driveText, "Data"}), nullptr);
    // Each entry holds name, size and date separated by tabs. 1024 bytes shows as "   1 kb" and
    // 1048576 as "   1 Mb", both right-aligned.
    EXPECT_EQ(texts("AllFilesList"), (QStringList{"a.txt\t   1 kb\t14/11/23", "b.txt\t   1 Mb\t14/11/23"}));
    EXPECT_EQ(buttons(), "0100");

    clickRow("AllFilesList", 0);
    // Marking a row in AllFilesList enables SelectFile.
    EXPECT_EQ(buttons(), "1100");
    EXPECT_TRUE(press("SelectFile"));
    EXPECT_EQ(texts("SelectFilesList"), QStringList{"a.txt\t   1 kb\t14/11/23"});
    EXPECT_EQ(countText(), "1");
    // A non-empty selection enables UnselectAllFiles.
    EXPECT_EQ(buttons(), "1110");

    EXPECT_TRUE(press("SelectAllFiles"));
    EXPECT_EQ(texts("SelectFilesList").size(), 2);
    EXPECT_EQ(countText(), "2");

    clickRow("SelectFilesList", 1);
    // Marking a row in SelectFilesList enables UnselectFile.
    EXPECT_EQ(buttons(), "1111");
    EXPECT_TRUE(press("UnselectFile"));
    EXPECT_EQ(texts("SelectFilesList"), QStringList{"a.txt\t   1 kb\t14/11/23"});
    EXPECT_TRUE(press("UnselectAllFiles"));
    EXPECT_TRUE(texts("SelectFilesList").isEmpty());
    EXPECT_EQ(countText(), "0");
    EXPECT_EQ(buttons(), "1100");

    // Committing an empty selection returns 0, just as Commit does on a page.
    EXPECT_EQ(files_->commit(parameterFile()), 0);
}

TEST_F(PickerViews, ExtendedSelectionAddsEveryMarkedFile) {
    showFilePicker();
    clickTreeItem({QString::fromStdString("Removable disk (" + usb_ + ") "), "Data"});
    clickRow("AllFilesList", 0);
    clickRow("AllFilesList", 1, Qt::ControlModifier);
    EXPECT_TRUE(press("SelectFile"));
    // Pressing again with the same two rows marked adds nothing, so the selection keeps two
    // entries. Commit then returns 1 and writes them in list order.
    EXPECT_TRUE(press("SelectFile"));  // the same files again: no new entries
    EXPECT_EQ(texts("SelectFilesList").size(), 2);
    EXPECT_EQ(files_->commit(parameterFile()), 1);
    EXPECT_EQ(transfer::readFileList(parameterFile(), transfer::kSectionFileList, true),
              (std::vector<std::string>{usb_ + "/Data/a.txt", usb_ + "/Data/b.txt"}));
}

TEST_F(PickerViews, LayoutFollowsThePanelSize) {
    // Two panel sizes. For each, every child's geometry must equal the matching rectangle from
    // panelLayout. buttons[i] follows the order of names below.
    for (auto [width, height] : {std::pair{600, 300}, std::pair{1001, 577}}) {
        QWidget* panel = showFilePicker(width, height);
        const pickers::PanelLayout layout = pickers::panelLayout(width, height);
        auto rect = [](const pickers::Rect& r) { return QRect(r.x, r.y, r.width, r.height); };
        EXPECT_EQ(child<QTreeWidget>("FoldersTreeView")->geometry(), rect(layout.tree)) << width;
        EXPECT_EQ(child<QListWidget>("AllFilesList")->geometry(), rect(layout.allFiles)) << width;
        EXPECT_EQ(child<QListWidget>("SelectFilesList")->geometry(), rect(layout.selection)) << width;
        EXPECT_EQ(child<QLabel>("id213")->geometry(), rect(layout.countLabel)) << width;
        EXPECT_EQ(child<QLabel>("id211")->geometry(), rect(layout.selectionLabel)) << width;
        const char* names[] = {"SelectFile", "SelectAllFiles", "UnselectAllFiles", "UnselectFile"};
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(child<QPushButton>(names[i])->geometry(), rect(layout.buttons[i])) << names[i] << " " << width;
        // A click at the middle of "SelectAllFiles" as the layout places it presses that button.
        clickTreeItem({QString::fromStdString("Removable disk (" + usb_ + ") "), "Data"});
        // A click at the centre of buttons[1], with no lookup by name. Each pass builds a fresh
        // presenter, so two entries after the click prove the press landed on SelectAllFiles.
        const pickers::Rect all = layout.buttons[1];
        test_support::windows::clickAt(*panel, QPoint(all.x + all.width / 2, all.y + all.height / 2));
        EXPECT_EQ(texts("SelectFilesList").size(), 2) << width;
    }
}

// The remembered folder comes from the registry. The panel opens at 2016 with its parent expanded
// and its one file listed. Once 2016 is deleted, reopening falls back to its parent, Data.
TEST_F(PickerViews, RememberedFolderReopenedOrItsParentWhenGone) {
    ASSERT_TRUE(reg::setString(reg::Hive::CurrentUser, pickers::kPickerRegistryKey, pickers::kFilePickerLastPathValue,
                               usb_ + "/Data/2016"));
    showFilePicker();
    QTreeWidgetItem* current = child<QTreeWidget>("FoldersTreeView")->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(0), "2016");
    EXPECT_TRUE(current->parent()->isExpanded());
    EXPECT_EQ(texts("AllFilesList"), QStringList{"report.pdf\t  10 bytes\t14/11/23"});

    // The first panel is dropped before its folder is removed and the second picker is built.
    handle_.reset();
    fs::remove_all(usb_ + "/Data/2016");
    showFilePicker();
    current = child<QTreeWidget>("FoldersTreeView")->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(0), "Data");
    EXPECT_EQ(texts("AllFilesList").size(), 2);
}

TEST_F(PickerViews, FolderPickerShowsTheHiddenFolderTheFilePickerHides) {
    auto childTexts = [this] {
        QStringList out;
        // Item 0's first child is the drive item below the root, so this lists the drive's folders
        // as shown.
        QTreeWidgetItem* driveItem = child<QTreeWidget>("FoldersTreeView")->topLevelItem(0)->child(0);
        for (int i = 0; i < driveItem->childCount(); ++i) out << driveItem->child(i)->text(0);
        return out;
    };
    showFolderPicker();
    QTreeWidgetItem* hidden = clickTreeItem({QString::fromStdString("Removable disk (" + usb_ + ") "), ".hidden"});
    ASSERT_NE(hidden, nullptr);
    // The folder picker's tree fills the whole 300 by 300 panel.
    EXPECT_EQ(child<QTreeWidget>("FoldersTreeView")->geometry(), QRect(0, 0, 300, 300));
    EXPECT_EQ(childTexts(), (QStringList{".hidden", "Data"}));
    // The clicked folder comes back as a full path with no trailing slash.
    EXPECT_EQ(folders_->takeSelectedFolder(), usb_ + "/.hidden");

    handle_.reset();
    showFilePicker();
    // Clicking only the drive item expands it, so its children exist for childTexts. The file
    // picker lists no .hidden entry.
    clickTreeItem({QString::fromStdString("Removable disk (" + usb_ + ") ")});
    EXPECT_EQ(childTexts(), QStringList{"Data"});
}

}  // namespace
}  // namespace picker_tests
