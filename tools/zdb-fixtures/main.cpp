// qorda-zdb-fixtures FOLDER [LZV-COUNT [RFT-COUNT [BANK-COUNT]]]
// Writes synthetic LZVEMPF.ZDB, LZVBANK.ZDB and RFTEMPF.ZDB into FOLDER (for demos and manual runs
// of the collector). Defaults: 20 LZV and 20 RFT counterparties, 5 banks.
#include "tools/zdb-fixtures/zdb_fixtures.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: qorda-zdb-fixtures FOLDER [LZV-COUNT [RFT-COUNT [BANK-COUNT]]]\n");
        return 2;
    }
    try {
        size_t lzv = argc > 2 ? std::stoul(argv[2]) : 20;
        size_t rft = argc > 3 ? std::stoul(argv[3]) : 20;
        size_t banks = argc > 4 ? std::stoul(argv[4]) : 5;
        zdb_fixtures::WriteSyntheticDatabases(argv[1], lzv, rft, banks);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qorda-zdb-fixtures: %s\n", error.what());
        return 1;
    }
    return 0;
}
