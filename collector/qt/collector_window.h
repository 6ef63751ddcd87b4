// The collector's main screen in Qt.
#pragma once

#include "collector/collector_screen_presenter.h"

#include <QDialog>

class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;

namespace collector {

class CollectorWindow : public QDialog {
public:
    // dialogs: what Extract opens; by default the search form, the folder dialog and the save
    // dialog over this window.
    explicit CollectorWindow(std::optional<CollectorDialogs> dialogs = std::nullopt, QWidget* parent = nullptr);

    CollectorScreenPresenter& presenter() { return presenter_; }
    QMenu* languageMenu() const { return menu_; }

private:
    CollectorDialogs defaultDialogs();
    void draw(const CollectorScreenState& state);
    void openLanguageMenu();

    CollectorScreenPresenter presenter_;
    QRadioButton* anyDir_ = nullptr;
    QRadioButton* fromDir_ = nullptr;
    QLabel* anyDirLabel_ = nullptr;
    QLabel* fromDirLabel_ = nullptr;
    QPushButton* language_ = nullptr;
    QPushButton* extract_ = nullptr;
    QPushButton* close_ = nullptr;
    QMenu* menu_ = nullptr;
};

// Runs the program's window until it is closed; gives the exit code.
int RunCollectorWindow(int argc, char** argv);

}  // namespace collector
