/*
 * Builds a fixed-size Qt dialog with two read-from choices, a language button with its popup menu,
 * Extract and Close. It keeps no screen state of its own: each widget signal calls the presenter,
 * and draw, bound to the presenter's state, rewrites every text and check mark from it. Closing
 * goes the same way: the presenter marks the state closed, and draw ends the dialog, which ends
 * exec in RunCollectorWindow.
 */
#include "collector/qt/collector_window.h"

#include "counterparties/qt/select_windows.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/ui.h"
#include "platform/windows/view.h"
#include "platform/windows/window_script.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace collector {
namespace {

constexpr int kBottomBandHeight = 46;
constexpr const char* kMenuItemNames[] = {"Mnu_English", "Mnu_French", "Mnu_German"};

QString text(const std::string& s) { return QString::fromStdString(s); }

// A radio button followed by the word-wrapped label that carries its text.
QRadioButton* addChoice(QVBoxLayout* layout, QWidget* parent, const char* buttonName, const char* labelName,
                        QLabel*& label) {
    auto* row = new QHBoxLayout();
    auto* button = new QRadioButton(parent);
    button->setObjectName(buttonName);
    label = new QLabel(parent);
    label->setObjectName(labelName);
    // The label wraps and takes the row's stretch, so long texts grow downward instead of widening
    // the fixed-size window.
    label->setWordWrap(true);
    label->setBuddy(button);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(button, 0, Qt::AlignTop);
    row->addWidget(label, 1, Qt::AlignTop);
    layout->addLayout(row);
    return button;
}

}  // namespace

CollectorWindow::CollectorWindow(std::optional<CollectorDialogs> dialogs, QWidget* parent)
        : QDialog(parent), presenter_(dialogs ? std::move(*dialogs) : CollectorDialogs{}) {
    // Without given dialogs, the presenter is replaced by one whose dialogs open over this window.
    // This happens before any signal is connected, so the empty CollectorDialogs from the
    // initializer list is never called.
    if (!dialogs) presenter_ = CollectorScreenPresenter(defaultDialogs());
    setObjectName("Form1");
    setFixedSize(441, 173);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* panel = new QFrame(this);
    panel->setObjectName("PanelChoices");
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    auto* choices = new QVBoxLayout(panel);
    choices->setContentsMargins(10, 8, 10, 8);
    anyDir_ = addChoice(choices, panel, "RBtnAnyDir", "LabelAnyDir", anyDirLabel_);
    fromDir_ = addChoice(choices, panel, "RBtnFromDir", "LabelFromDir", fromDirLabel_);
    layout->addWidget(panel, 1);

    auto* band = new QWidget(this);
    band->setFixedHeight(kBottomBandHeight);
    auto* buttons = new QHBoxLayout(band);
    buttons->setContentsMargins(8, 0, 8, 0);
    language_ = new QPushButton(band);
    language_->setObjectName("ButtonLanguage");
    extract_ = new QPushButton(band);
    extract_->setObjectName("ButtonExtract");
    close_ = new QPushButton(band);
    close_->setObjectName("ButtonClose");
    buttons->addWidget(language_);
    buttons->addStretch(1);
    buttons->addWidget(extract_);
    buttons->addWidget(close_);
    layout->addWidget(band);

    menu_ = new QMenu(this);
    menu_->setObjectName("PopupMenu1");
    // Index i pairs kLanguages, kLanguageMenuItems and kMenuItemNames, and draw matches the menu's
    // actions to kLanguages by the same index, so the three arrays must keep one order and length.
    for (size_t i = 0; i < std::size(kLanguages); ++i) {
        QAction* item = menu_->addAction(QString::fromUtf8(kLanguageMenuItems[i]));
        item->setObjectName(kMenuItemNames[i]);
        item->setCheckable(true);
        // The code is copied into each lambda, so every action keeps its own language after the
        // loop ends.
        const std::string code = kLanguages[i];
        connect(item, &QAction::triggered, this, [this, code] { presenter_.ChooseLanguage(code); });
    }

    // toggled also fires for the button turned off; only the one turned on reports, which gives
    // one ChooseReadFrom per switch.
    connect(anyDir_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) presenter_.ChooseReadFrom(ReadFrom::AnyDir);
    });
    connect(fromDir_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) presenter_.ChooseReadFrom(ReadFrom::FromDir);
    });
    connect(language_, &QPushButton::clicked, this, [this] { openLanguageMenu(); });
    connect(extract_, &QPushButton::clicked, this, [this] { presenter_.Extract(); });
    connect(close_, &QPushButton::clicked, this, [this] { presenter_.Close(); });
    // The screen is shown once, in English: its texts are there from the first picture on.
    presenter_.Show();
    platform::windows::WindowScript::attach(*this, "Form1");
    platform::windows::bindView<CollectorScreenState>(presenter_, *this,
                                                      [this](const CollectorScreenState& state) { draw(state); });
}

CollectorDialogs CollectorWindow::defaultDialogs() {
    CollectorDialogs dialogs;
    dialogs.selectDatabaseFolders = [this](const std::string& language) {
        return counterparties::SelectDatabaseFolders(language, this);
    };
    dialogs.selectDirectory = [this](const std::string& language) {
        return counterparties::SelectDirectory(language, this);
    };
    // The save dialog gets no parent and no language, only the filter the presenter passes.
    dialogs.saveFile = [](const std::string& filter) { return platform::ui::saveFileName("", filter, ""); };
    return dialogs;
}

void CollectorWindow::openLanguageMenu() {
    // At the button's right edge, a third of its height down.
    QPoint at = language_->mapToGlobal(QPoint(language_->width(), language_->height() / 3));
    menu_->popup(at);
}

void CollectorWindow::draw(const CollectorScreenState& state) {
    setWindowTitle(text(state.caption));
    language_->setText(text(state.languageButton));
    extract_->setText(text(state.extractButton));
    close_->setText(text(state.closeButton));
    anyDirLabel_->setText(text(state.labelAnyDir));
    fromDirLabel_->setText(text(state.labelFromDir));
    // The check is skipped when already set. Otherwise setChecked turns the other button off, and
    // the toggled(true) it emits hands the same choice back to the presenter.
    QRadioButton* chosen = state.readFrom == ReadFrom::AnyDir ? anyDir_ : fromDir_;
    if (!chosen->isChecked()) chosen->setChecked(true);
    const QList<QAction*> items = menu_->actions();
    // At most one action ends up checked; a language not in kLanguages leaves all of them
    // unchecked.
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i]->setChecked(state.language == kLanguages[static_cast<size_t>(i)]);
    // The visibility test keeps later draws of a closed state from accepting the hidden dialog
    // again.
    if (state.closed && isVisible()) accept();
}

// The arguments are unused and the exit code is always 0. exec blocks until the dialog is
// finished.
int RunCollectorWindow(int, char**) {
    platform::ui::installQtBackend();
    CollectorWindow window;
    window.show();
    window.exec();
    return 0;
}

}  // namespace collector
