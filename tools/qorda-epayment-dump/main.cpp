// qorda-epayment-dump: decodes an e-payment message with the signing control's own code and
// prints its fields. Support tool: it verifies no signature, touches no card and opens no page.
//
//   qorda-epayment-dump [--at YYYYMMDDhhmmsscc] [FILE]
//
// The message is read as base64 text from FILE, or from standard input when FILE is absent or
// "-"; line ends at the very end of the input are ignored (an editor adds one), any other
// character outside the alphabet makes the decoding fail as it would in the control. The
// validity window is checked against --at (UTC) or the system clock. The lines that the control
// would log go to standard error. Exit status: the control's return code (0 when the message
// decodes), 64 for a wrong command line, 66 when the input cannot be read.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "epayment/control_log.h"
#include "epayment/message.h"
#include "epayment/return_codes.h"
#include "epayment/timestamp.h"

namespace {

using namespace epayment;

constexpr int kUsage = 64;
constexpr int kNoInput = 66;
constexpr std::size_t kShownBytes = 64;

std::string hex(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < kShownBytes; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    if (bytes.size() > kShownBytes) text += "...";
    return text;
}

// Printable ASCII in quotes, anything else in hexadecimal.
std::string shown(ByteView bytes) {
    for (uint8_t b : bytes)
        if (b < 0x20 || b > 0x7E || b == '"') return hex(bytes);
    std::string text;
    text.reserve(bytes.size() + 2);
    text.push_back('"');
    text.append(bytes.begin(), bytes.end());
    text.push_back('"');
    return text;
}

ByteView view(const std::vector<uint8_t>& bytes) { return ByteView(bytes.data(), bytes.size()); }

std::string timestampText(FileTime when) {
    std::string text;
    return formatTimestamp(when, text) == TOLV_OK ? text : std::string("?");
}

void printField(const char* name, const std::string& value) { std::printf("%-18s %s\n", name, value.c_str()); }

void printMessage(const EPaymentMessage& m) {
    printField("message tag", shown(m.message.first(16)));
    printField("control tag", hex(m.message.subspan(16, 16)));
    printField("encryption flag", std::to_string(m.encryptionFlag) + (m.encrypted() ? " (encrypted)" : " (plain)"));
    printField("version", hex(m.version));
    printField("not before", timestampText(m.notBefore));
    printField("not after", timestampText(m.notAfter));
    char validity[48];
    std::snprintf(validity, sizeof validity, "%.2f s",
                  static_cast<double>(m.validityDuration) / static_cast<double>(kFileTimeUnitsPerSecond));
    printField("validity", validity);
    printField("PKI user id", shown(m.pkiUserId));
    printField("server cert", std::to_string(m.serverCertificate.size()) + " bytes");
    printField("encryption cert", std::to_string(m.encryptionCertificate.size()) + " bytes");
    printField("reserved digest", hex(m.reservedDigest));
    printField("CA count", std::to_string(m.caCount) + " (" + std::to_string(m.caEntries.size()) + " read)");
    for (std::size_t i = 0; i < m.caEntries.size(); ++i)
        printField(("  CA " + std::to_string(i + 1)).c_str(), std::to_string(m.caEntries[i].size()) + " bytes");
    if (m.encrypted()) {
        printField("session key", std::to_string(m.encryptedSessionKey.size()) + " bytes");
        printField("key algorithm", shown(m.keyAlgorithm));
        printField("data algorithm", shown(m.dataAlgorithm));
        printField("encrypted block", std::to_string(m.encryptedPayments.size()) + " bytes");
        printField("payments", "encrypted (not decrypted by this tool)");
    } else {
        printField("payments header", hex(ByteView(m.paymentsHeader)));
        printField("payments", std::to_string(m.payments.size()));
        for (std::size_t i = 0; i < m.payments.size(); ++i) {
            const auto& p = m.payments[i];
            printField(("  payment " + std::to_string(i + 1)).c_str(),
                       "reference " + shown(view(p.reference)) + ", image " + std::to_string(p.image.size()) +
                           " bytes, detail URL " +
                           shown(ByteView(reinterpret_cast<const uint8_t*>(p.detailUrl.data()), p.detailUrl.size())) +
                           ", record data " + std::to_string(p.recordData.size()) + " bytes");
        }
    }
    printField("trailer", std::to_string(m.trailer.size()) + " bytes");
    printField("server signature", std::to_string(m.serverSignature.size()) + " bytes");
}

int usage() {
    std::cerr << "usage: qorda-epayment-dump [--at YYYYMMDDhhmmsscc] [FILE]\n";
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    std::string inputPath = "-";
    std::string at;
    bool pathGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--at" && i + 1 < argc) at = argv[++i];
        else if ((argument.empty() || argument[0] != '-' || argument == "-") && !pathGiven) {
            inputPath = argument;
            pathGiven = true;
        } else return usage();
    }

    // The control's log lines are shown to the person running the tool, not added to the log.
    setLogSink([](std::string_view line) { std::cerr.write(line.data(), static_cast<std::streamsize>(line.size())); });

    auto now = std::chrono::system_clock::now();
    if (!at.empty()) {
        FileTime when = 0;
        if (parseTimestamp(at, when) != TOLV_OK) return usage();
        now = clockFromFileTime(when);
    }

    std::string text;
    if (inputPath == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream file(inputPath, std::ios::binary);
        if (!file) {
            std::cerr << "qorda-epayment-dump: cannot read " << inputPath << "\n";
            return kNoInput;
        }
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();

    std::vector<uint8_t> decoded;
    int code = decodeMessageText(text, decoded);
    EPaymentMessage message;
    if (code == TOLV_OK)
        code = parseMessage(ByteView(decoded.data(), decoded.size()), now, message, WrongTimePage::Skip);
    if (code == TOLV_OK) printMessage(message);
    printField("result", std::to_string(code) + " " + returnCodeName(code));
    return code;
}
