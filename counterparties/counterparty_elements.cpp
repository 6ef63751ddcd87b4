/*
 * Turns one already-derived CounterpartyElements into a fixed sequence of XML elements through the
 * writer. It writes the address data, then one BeneficiaryAccount inside BeneficiaryAccounts, then
 * one DebtorDirectDebitNumber only when a direct debit is present. Identifier, Amount, Currency,
 * EndDate, Refund and Reference are always written empty, so records keep the same layout. Each
 * StartElement is matched by an EndElement, so the writer ends at the depth it started.
 */
#include "counterparties/counterparty_elements.h"

namespace counterparties {

void WriteCounterparty(TXMLDocumentWriter& writer, const CounterpartyElements& c) {
    // The combined postcodeCity value is split so Postcode and City go out as separate elements;
    // SplitPostcodeCity decides where it splits.
    auto [postcode, city] = SplitPostcodeCity(c.postcodeCity);

    writer.StartElement("Counterparty");
    writer.WriteElement("AccountCountry", c.accountCountry);
    writer.WriteElement("Alias", c.alias);
    writer.WriteElement("Name", c.name);
    writer.WriteElement("Address", c.address);
    writer.WriteElement("Postcode", postcode);
    writer.WriteElement("City", city);
    writer.WriteElement("Country", c.country);

    writer.StartElement("BeneficiaryAccounts");
    writer.StartElement("BeneficiaryAccount");
    writer.WriteElement("Identifier", "");
    // The account fills exactly one of the three account elements, chosen by accountKind, and the
    // other two are written empty. For example, a Local account "123" gives Account_IBAN "",
    // Account_Local "123" and Account_Free "".
    writer.WriteElement("Account_IBAN", c.accountKind == AccountKind::Iban ? c.account : "");
    writer.WriteElement("Account_Local", c.accountKind == AccountKind::Local ? c.account : "");
    writer.WriteElement("Account_Free", c.accountKind == AccountKind::Free ? c.account : "");
    // Without a recognised clearing pair, ClearingCode and ClearingNumber are left out entirely
    // rather than written empty.
    if (c.clearing) {
        writer.WriteElement("ClearingCode", c.clearing->first);
        writer.WriteElement("ClearingNumber", c.clearing->second);
    }
    writer.WriteElement("BankSwift", c.bankSwift);
    writer.WriteElement("Amount", "");
    writer.WriteElement("Currency", "");
    // Each entry becomes its own Communication element, in vector order; an empty vector writes
    // none.
    for (std::string_view communication : c.communications) writer.WriteElement("Communication", communication);
    writer.EndElement();  // BeneficiaryAccount
    writer.EndElement();  // BeneficiaryAccounts

    if (c.directDebit) {
        writer.StartElement("DebtorDirectDebitNumbers");
        writer.StartElement("DebtorDirectDebitNumber");
        writer.WriteElement("Identifier", "");
        writer.WriteElement("DirectDebitNumber", c.directDebit->number);
        writer.WriteElement("EndDate", "");
        writer.WriteElement("Amount", "");
        writer.WriteElement("Currency", "");
        writer.WriteElement("Refund", "");
        writer.WriteElement("Message", c.directDebit->message);
        writer.WriteElement("Reference", "");
        writer.EndElement();  // DebtorDirectDebitNumber
        writer.EndElement();  // DebtorDirectDebitNumbers
    }
    writer.EndElement();  // Counterparty
}

}  // namespace counterparties
