/*
 * Holds fixed English, French and German text sets for the folder search form and the folder
 * selection dialog, and picks one set per language code. Both lookup functions go through one
 * shared template, so they always agree on which codes pick which language. The returned
 * references point at constants with static storage, so they stay valid for the whole run and
 * callers need not copy them.
 */
#include "counterparties/selection_texts.h"

#include "counterparties/export_tools.h"

namespace counterparties {
namespace {

// Fields are matched by position to DirpickerTexts: caption, message, go hint, stop hint, then the
// finished and interrupted status words. Since every field is a string_view, reordering the struct
// would swap texts without any compile error.
constexpr DirpickerTexts kDirpickerEnglish{
    "Available Databases",
    "This tool will scan all the local fixed disks, and list all folders containing Orvalis and/or MT101 "
    "counterparties databases.  Please select one or more folders to import from.",
    "Go",
    "Stop",
    "Finished",
    "Interrupted",
};
constexpr DirpickerTexts kDirpickerFrench{
    "Bases de données disponibles",
    "Cet outil va analyser tous les disques fixes locaux et répertorier tous les dossiers contenant des bases "
    "de données de contreparties Orvalis et/ou MT101.  Veuillez sélectionner un ou plusieurs dossiers à partir "
    "desquels les données doivent être importées.",
    "Lancer",
    "Arrêter",
    "Terminé",
    "Interrompu",
};
constexpr DirpickerTexts kDirpickerGerman{
    "Verfügbare Datenbanken",
    "Dieses Tool durchsucht alle lokalen festen Datenträger und listet alle Verzeichnisse mit Orvalis- und/oder "
    "MT101-Gegenpartei-Datenbanken auf.  Bitte wählen Sie eines oder mehrere Verzeichnisse zum Importieren aus.",
    "Start",
    "Stopp",
    "Beendet",
    "Unterbrochen",
};

// Positional order is caption, OK button label, Cancel button label.
constexpr DirSelectionTexts kSelectionEnglish{"Orvalis DB Directory selection", "OK", "Cancel"};
constexpr DirSelectionTexts kSelectionFrench{"Sélection du répertoire de base de données Orvalis", "OK", "Annuler"};
constexpr DirSelectionTexts kSelectionGerman{"Auswahl des Orvalis DB-Verzeichnis", "OK", "Abbrechen"};

// Tests French before German and returns English for every other code. Each caller passes its sets
// in the order English, French, German, so a new language needs both a new parameter here and a
// new test.
template <class Texts>
const Texts& choose(std::string_view language, const Texts& english, const Texts& french, const Texts& german) {
    if (SameTextIgnoringCase(language, "FR")) return french;
    if (SameTextIgnoringCase(language, "DE")) return german;
    return english;
}

}  // namespace

// Returns one of the three constants above, never a copy.
const DirpickerTexts& DirpickerTextsFor(std::string_view language) {
    return choose(language, kDirpickerEnglish, kDirpickerFrench, kDirpickerGerman);
}

const DirSelectionTexts& DirSelectionTextsFor(std::string_view language) {
    return choose(language, kSelectionEnglish, kSelectionFrench, kSelectionGerman);
}

}  // namespace counterparties
