// epayment-bank: the bank's side of the e-payment exchange, for tests and the demo.
//
//   epayment-bank pki DIR [--locality L] [--user-type T] [--bits N]
//       makes the bank's test PKI in DIR (root CA, server, encryption, OCSP responder, card CA)
//   epayment-bank card DIR --module PKCS11_MODULE [--pin PIN] [--user-id ID] [--bits N]
//       provisions the first free token of the module as the user's smart card
//   epayment-bank message DIR --out FILE [--payments N] [--encrypted] [--user-id ID]
//       writes a signed message (base64) to FILE and its plain payments block to FILE.payments;
//       an encrypted message is encrypted for the card certificate DIR/card-authentication.der
//   epayment-bank verify-reply DIR --message FILE --reply REPLYFILE
//       checks a reply (base64) as the bank's server does; exit status 0 when it is accepted
//   epayment-bank ocsp-index DIR [--revoked] > index.txt
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "bank_pki.h"
#include "card_maker.h"
#include "epayment/base64.h"
#include "epayment/message.h"

namespace {

using namespace epayment;
using namespace epayment::bank;

// Exit status 64 marks a command line that is not understood.
int usage() {
    std::cerr << "usage: epayment-bank pki|card|message|verify-reply|ocsp-index DIR [options]\n";
    return 64;
}

// Reads the whole file as bytes; a missing or unreadable file reads as an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// True only when the file opened and the write succeeded.
bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Removes trailing newlines, carriage returns and spaces so that base64 read from a file decodes;
// leading whitespace is kept.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

// The pki command makes and writes the PKI. Every other command first reads the PKI from the
// folder and ends with status 1 when none is there.
int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    const std::filesystem::path folder = argv[2];
    std::map<std::string, std::string> options;
    for (int i = 3; i < argc; ++i) {
        std::string option = argv[i];
        // --encrypted and --revoked are the only flags. Any other argument must start with -- and
        // have a value after it, or usage is printed. A repeated option keeps its last value.
        if (option == "--encrypted" || option == "--revoked") options[option] = "1";
        else if (i + 1 < argc && option.rfind("--", 0) == 0) options[option] = argv[++i];
        else return usage();
    }
    // Returns the option's value, or the given default when the option is absent.
    auto option = [&](const std::string& name, const std::string& fallback) {
        auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    };

    if (command == "pki") {
        PkiOptions pkiOptions;
        pkiOptions.locality = option("--locality", pkiOptions.locality);
        // Only the first character of the value is used; an empty value gives the null character.
        pkiOptions.serverUserType = option("--user-type", "A")[0];
        // A value that is not a number becomes 0 bits through atoi.
        pkiOptions.keyBits = std::atoi(option("--bits", "2048").c_str());
        if (!writeBankPki(makeBankPki(pkiOptions), folder)) {
            std::cerr << "epayment-bank: cannot write the PKI to " << folder << "\n";
            return 1;
        }
        // Prints the CA name string built from the same options.
        std::cout << caDistinguishedName(pkiOptions) << "\n";
        return 0;
    }
    auto pki = readBankPki(folder);
    if (!pki) {
        std::cerr << "epayment-bank: no PKI in " << folder << "\n";
        return 1;
    }
    if (command == "card") {
        CardOptions cardOptions;
        cardOptions.modulePath = option("--module", "");
        cardOptions.pin = option("--pin", cardOptions.pin);
        cardOptions.pkiUserId = option("--user-id", cardOptions.pkiUserId);
        cardOptions.keyBits = std::atoi(option("--bits", "2048").c_str());
        Card card;
        if (auto error = makeCard(*pki, cardOptions, card)) {
            std::cerr << "epayment-bank: card: " << *error << "\n";
            return 1;
        }
        // Only the authentication certificate is saved; the message command reads it back from
        // this file as the card certificate that receives the encrypted payments.
        std::ofstream(folder / "card-authentication.der", std::ios::binary)
            .write(reinterpret_cast<const char*>(card.authenticationCertificate.data()),
                   static_cast<std::streamsize>(card.authenticationCertificate.size()));
        return 0;
    }
    if (command == "message") {
        MessageOptions messageOptions;
        // A count that is not a number reads as 0 and is refused below; only 1 to 30 payments are
        // accepted, and a missing --out is refused too.
        messageOptions.payments = std::strtoul(option("--payments", "1").c_str(), nullptr, 10);
        messageOptions.encrypted = options.count("--encrypted") > 0;
        messageOptions.pkiUserId = option("--user-id", messageOptions.pkiUserId);
        const std::string out = option("--out", "");
        if (out.empty() || messageOptions.payments < 1 || messageOptions.payments > 30) return usage();
        // A missing card certificate file gives empty bytes.
        const std::string card = readText((folder / "card-authentication.der").string());
        auto fields = messageFields(*pki, messageOptions, Bytes(card.begin(), card.end()));
        auto message = fields ? signedMessage(*pki, *fields) : std::nullopt;
        if (!message) {
            std::cerr << "epayment-bank: cannot build the message\n";
            return 1;
        }
        // The plain payments block is saved beside the message because verify-reply needs the
        // payments to check the reply.
        const Bytes block = builder::buildPaymentsBlock(fields->paymentsHeader, fields->payments);
        if (!writeText(out, encodeBase64(*message).value_or("")) ||
            !writeText(out + ".payments", std::string(block.begin(), block.end())))
            return 1;
        return 0;
    }
    if (command == "verify-reply") {
        const std::string messagePath = option("--message", "");
        auto message = decodeBase64(trimmed(readText(messagePath)));
        auto reply = decodeBase64(trimmed(readText(option("--reply", ""))));
        // Reads the payments block that the message command wrote next to the message file.
        const std::string block = readText(messagePath + ".payments");
        // The size check keeps the 16 bytes copied as notBefore, at offsets 37 to 52, inside the
        // message.
        if (!message || !reply || message->size() < 69) {
            std::cerr << "epayment-bank: the message or the reply is not base64\n";
            return 1;
        }
        builder::MessageFields fields;
        fields.notBefore.assign(message->begin() + 37, message->begin() + 53);
        std::size_t consumed = 0;
        std::vector<PaymentRecord> records;
        // parsePayments returns 0 on success and fills the header and the records; consumed is not
        // used afterwards.
        if (parsePayments(ByteView(reinterpret_cast<const uint8_t*>(block.data()), block.size()), fields.paymentsHeader,
                          records, consumed) != 0) {
            std::cerr << "epayment-bank: the payments block does not parse\n";
            return 1;
        }
        // Moves each parsed record into the builder's payment form, which is all of fields besides
        // notBefore and the header that verifyReply gets.
        for (auto& record : records)
            fields.payments.push_back({std::move(record.recordData), std::move(record.reference),
                                       std::move(record.image), std::move(record.detailUrl)});
        VerifiedReply verified;
        // A refusal is printed on standard output with status 1, and an acceptance prints a
        // summary with status 0.
        if (auto error = verifyReply(*pki, fields, *message, *reply, verified)) {
            std::cout << "reply refused: " << *error << "\n";
            return 1;
        }
        std::cout << "reply accepted: " << verified.paymentCount << " payment(s), server serial "
                  << verified.serverSerial << ", inner " << verified.innerAlgorithm
                  << (verified.encrypted ? ", encrypted" : "") << "\n";
        return 0;
    }
    if (command == "ocsp-index") {
        // Writes the index line for the server certificate, marked revoked when --revoked is
        // given.
        std::cout << ocspIndexLine(pki->server.certificate, options.count("--revoked") > 0);
        return 0;
    }
    // An unknown command gets usage, but only after the PKI was read.
    return usage();
}
