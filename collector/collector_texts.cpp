#include "collector/collector_texts.h"

#include "counterparties/export_tools.h"

namespace collector {
namespace {

constexpr CollectorMessages kEnglish{"Process canceled: no extraction occurred !", "Extraction finished successfully"};
constexpr CollectorMessages kFrench{"Processus annulé : aucune extraction n'a été effectuée !",
                                    "Extraction terminée et réussie"};
constexpr CollectorMessages kGerman{"Prozess abgebrochen: keine Extrahierung erfolgt!",
                                    "Extraktion erfolgreich abgeschlossen"};

}  // namespace

const CollectorMessages& MessagesFor(std::string_view language) {
    if (counterparties::SameTextIgnoringCase(language, "FR")) return kFrench;
    if (counterparties::SameTextIgnoringCase(language, "DE")) return kGerman;
    return kEnglish;
}

}  // namespace collector
