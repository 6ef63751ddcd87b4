// The elements of one Counterparty, as both readers write them.
#pragma once

#include "counterparties/export_tools.h"
#include "counterparties/xml_document_writer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace counterparties {

struct DirectDebitElements {
    std::string_view number;
    std::string_view message;
};

// Values of one counterparty, already derived; all texts in the ANSI code page.
struct CounterpartyElements {
    std::string_view accountCountry;
    std::string_view alias;
    std::string name;
    std::string_view address;
    std::string_view postcodeCity;
    std::string_view country;
    AccountKind accountKind = AccountKind::Free;
    std::string_view account;
    // Written only when the clearing pair was recognised.
    std::optional<std::pair<std::string_view, std::string>> clearing;
    std::string_view bankSwift;
    // One Communication element each; the first is written even when empty.
    std::vector<std::string_view> communications;
    std::optional<DirectDebitElements> directDebit;
};

// Writes one Counterparty element with its children.
void WriteCounterparty(TXMLDocumentWriter& writer, const CounterpartyElements& counterparty);

}  // namespace counterparties
