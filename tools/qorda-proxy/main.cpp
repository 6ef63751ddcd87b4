// qorda-proxy URL [AGENT]: runs the proxy lookup of the transfer programs for URL (protocol "http",
// agent "Zelt6 Multiple Upload" unless given) and prints what it finds:
//
//   result: true
//   proxy list: a:1, b:2
//   used proxy: a:1
//   automatic: yes
//   message: none
//
// Exit status: 0 when the lookup succeeds, 1 when it fails (the programs would not start),
// 2 for a wrong command line.
#include "transfer-common/proxy/proxy_lookup.h"
#include "transfer-common/proxy/script_evaluation.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void printUsage() {
    std::fprintf(stderr,
                 "Usage: qorda-proxy URL [AGENT]\n"
                 "Shows the proxy that the transfer programs use for URL, from the browser settings\n"
                 "of the current user (AGENT defaults to \"%s\").\n",
                 transfer::proxy::kUploadAgent);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        printUsage();
        return 2;
    }
    const char* agent = argc == 3 ? argv[2] : transfer::proxy::kUploadAgent;
    auto discovery = transfer::proxy::discoverProxy(argv[1], transfer::proxy::kServiceProtocol, agent);

    std::string entries;
    for (const auto& entry : discovery.list.entries()) entries += (entries.empty() ? "" : ", ") + entry;
    std::printf("result: %s\n", discovery.ok ? "true" : "false");
    std::printf("proxy list: %s\n", entries.c_str());
    std::printf("used proxy: %s\n", discovery.list.empty() ? "none" : discovery.list.first());
    std::printf("automatic: %s\n", discovery.automatic ? "yes" : "no");
    std::printf("message: %s\n", discovery.message ? discovery.message->c_str() : "none");
    std::fflush(stdout);

    // An evaluation given up on ends shortly after: let it reap its process before leaving.
    transfer::proxy::waitForEvaluationsToEnd(std::chrono::seconds(2));
    return discovery.ok ? 0 : 1;
}
