// epayment-builder: writes a sample e-payment message, for fuzzing seeds and manual trials.
//
//   epayment-builder [--payments N] [--encrypted] [--binary] [--not-before TS] [--not-after TS] [--out FILE]
//
// The message is written as base64 text (or, with --binary, as the decoded bytes) to FILE or to
// standard output. Timestamps are 16 digits YYYYMMDDhhmmsscc; by default the message is valid from
// one hour ago to one hour from now.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "message_builder.h"

namespace {

int usage() {
    std::cerr << "usage: epayment-builder [--payments N] [--encrypted] [--binary] [--not-before TS]"
                 " [--not-after TS] [--out FILE]\n";
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace epayment::builder;
    std::size_t paymentCount = 1;
    bool encrypted = false;
    bool binary = false;
    std::string notBefore, notAfter, outPath;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--payments" && hasValue) paymentCount = std::strtoul(argv[++i], nullptr, 10);
        else if (option == "--encrypted") encrypted = true;
        else if (option == "--binary") binary = true;
        else if (option == "--not-before" && hasValue) notBefore = argv[++i];
        else if (option == "--not-after" && hasValue) notAfter = argv[++i];
        else if (option == "--out" && hasValue) outPath = argv[++i];
        else return usage();
    }
    if (paymentCount > 1000) return usage();

    const auto now = std::chrono::system_clock::now();
    MessageFields fields = encrypted ? sampleEncryptedMessage(now) : sampleMessage(paymentCount, now);
    if (!notBefore.empty()) fields.notBefore = notBefore;
    if (!notAfter.empty()) fields.notAfter = notAfter;

    const Bytes message = buildMessage(fields);
    const std::string content = binary ? std::string(message.begin(), message.end()) : buildMessageText(fields);
    if (outPath.empty()) {
        std::cout.write(content.data(), static_cast<std::streamsize>(content.size()));
        return std::cout.good() ? 0 : 1;
    }
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
        std::cerr << "epayment-builder: cannot write " << outPath << "\n";
        return 1;
    }
    return 0;
}
