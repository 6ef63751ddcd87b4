// The collector's main screen: where to read from (every fixed disk, or one folder), the language,
// Extract and Close.
#pragma once

#include "counterparties/database_files.h"
#include "platform/windows/presenter.h"

#include <functional>
#include <optional>
#include <string>

namespace collector {

enum class ReadFrom { AnyDir, FromDir };

struct CollectorScreenState {
    std::string language = "EN";
    std::string caption;
    std::string languageButton;
    std::string extractButton;
    std::string closeButton;
    std::string labelAnyDir;
    std::string labelFromDir;
    ReadFrom readFrom = ReadFrom::FromDir;
    bool closed = false;
};

// The windows and dialogs Extract opens, given by the view (tests give their own).
struct CollectorDialogs {
    // The folder search form; the chosen list or nothing.
    std::function<std::optional<counterparties::FolderList>(const std::string& language)> selectDatabaseFolders;
    // The single-folder dialog; the folder when confirmed.
    std::function<std::optional<std::string>(const std::string& language)> selectDirectory;
    // The save dialog with its filter ("XML files|*.XML"); the file name when confirmed.
    std::function<std::optional<std::string>(const std::string& filter)> saveFile;
};

// The menu's languages, in menu order.
inline constexpr const char* kLanguages[] = {"EN", "FR", "DE"};
inline constexpr const char* kLanguageMenuItems[] = {"English", "Français", "Deutsch"};

class CollectorScreenPresenter : public platform::windows::Presenter<CollectorScreenState> {
public:
    explicit CollectorScreenPresenter(CollectorDialogs dialogs);

    // The screen is shown: English, whatever the workstation's language.
    void Show();
    // A language of the menu ("EN", "FR" or "DE").
    void ChooseLanguage(const std::string& code);
    void ChooseReadFrom(ReadFrom readFrom);
    // Reads where chosen, exports, asks where to save and copies the XML file there. The
    // temporary XML file is removed once the copy succeeded or the user gave up.
    void Extract();
    void Close();

private:
    void applyTexts();
    void saveExport(const std::string& exportedPath);

    CollectorDialogs dialogs_;
};

}  // namespace collector
