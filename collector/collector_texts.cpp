/*
 * Holds the fixed English, French and German texts of the collector and picks one set by language
 * code. The presenter takes its captions and messages from these tables. Error messages fill a
 * table's "%1"/"%2" pattern with FillIn, and the reason comes from WriteFailureReason.
 */
#include "collector/collector_texts.h"

#include "counterparties/export_tools.h"

#include <cerrno>
#include <cstring>

namespace collector {
namespace {

// Each view points into a string literal, so the references MessagesFor and ScreenTextsFor return
// stay valid for the whole run.
constexpr CollectorMessages kEnglish{"Process canceled: no extraction occurred !", "Extraction finished successfully"};
constexpr CollectorMessages kFrench{"Processus annulé : aucune extraction n'a été effectuée !",
                                    "Extraction terminée et réussie"};
constexpr CollectorMessages kGerman{"Prozess abgebrochen: keine Extrahierung erfolgt!",
                                    "Extraktion erfolgreich abgeschlossen"};

// The entries are positional, in the field order of CollectorScreenTexts. A field added there
// needs its text at the same place in all three tables, or the texts after it shift into the wrong
// fields.
constexpr CollectorScreenTexts kScreenEnglish{
    "Qorda Counterparties collector",
    "Language",
    "Extract",
    "Close",
    "Search Orvalis databases on all local fixed disks",
    "Selection of the directory where the data will be extracted from. If Orvalis is installed, the proposed "
    "directory is the directory where the current databases are located.",
    "XML files|*.XML",
    "The counterparties could not be written to the temporary folder: %1.",
    "The file %1 could not be written: %2.\n\nRetry to choose another file, Cancel to give up.",
    "the disk is full",
};
constexpr CollectorScreenTexts kScreenFrench{
    "Outil pour copier des contreparties en Qorda",
    "Langue",
    "Extraire",
    "Fermer",
    "Rechercher les bases de données Orvalis sur tous les disques fixes locaux",
    "Sélection du répertoire à partir duquel les données seront extraites. Si Orvalis est installé, le "
    "répertoire proposé est celui dans lequel sont stockées les bases de données actuelles.",
    "Fichiers XML|*.XML",
    "Les contreparties n'ont pas pu être écrites dans le dossier temporaire : %1.",
    "Le fichier %1 n'a pas pu être écrit : %2.\n\nRéessayer pour choisir un autre fichier, Annuler pour abandonner.",
    "le disque est plein",
};
constexpr CollectorScreenTexts kScreenGerman{
    "Qorda Gegenparteien Kopierer",
    "Sprache",
    "Extrahieren",
    "Schließen",
    "Orvalis-Datenbanken auf allen lokalen festen Datenträgern",
    "Auswahl des Verzeichnisses, aus dem die Daten extrahiert werden. Wenn Orvalis  installiert ist, wird das "
    "Verzeichnis vorgeschlagen, in dem sich die aktuellen Datenbanken befinden.",
    "XML-Dateien|*.XML",
    "Die Gegenparteien konnten nicht in den temporären Ordner geschrieben werden: %1.",
    "Die Datei %1 konnte nicht geschrieben werden: %2.\n\nWiederholen, um eine andere Datei zu wählen, "
    "Abbrechen, um aufzugeben.",
    "der Datenträger ist voll",
};

// One template serves both kinds of texts. Any code other than "FR" or "DE", the empty one
// included, falls to English.
template <class Texts>
const Texts& choose(std::string_view language, const Texts& english, const Texts& french, const Texts& german) {
    if (counterparties::SameTextIgnoringCase(language, "FR")) return french;
    if (counterparties::SameTextIgnoringCase(language, "DE")) return german;
    return english;
}

}  // namespace

const CollectorMessages& MessagesFor(std::string_view language) { return choose(language, kEnglish, kFrench, kGerman); }

const CollectorScreenTexts& ScreenTextsFor(std::string_view language) {
    return choose(language, kScreenEnglish, kScreenFrench, kScreenGerman);
}

// Only the two full-disk codes get a translated text. Any other code gives strerror's description,
// whatever language the screen shows. Example: ENOSPC with "DE" gives "der Datenträger ist voll".
std::string WriteFailureReason(std::string_view language, int error) {
    if (error == ENOSPC || error == EDQUOT) return std::string(ScreenTextsFor(language).diskFull);
    return std::strerror(error);
}

// The text is scanned once, left to right. Any other "%" (a trailing one, "%3") is copied as is,
// and inserted text is never scanned again, so a "%2" inside the first argument stays. Example:
// "File %1: %2." with "a.xml" and "full" gives "File a.xml: full."
std::string FillIn(std::string_view text, std::string_view first, std::string_view second) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            out += text[i + 1] == '1' ? first : second;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace collector
