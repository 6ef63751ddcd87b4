// The small folder behind the golden XML file: both kinds of database, covering banks found and
// not found, the three kinds of account, recognised and unrecognised clearing pairs, the four
// communication lines, a direct debit, skipped and deleted records, special characters and
// accented letters (Windows-1252).
#pragma once

#include <string>

namespace counterparties_test {

void WriteGoldenFixture(const std::string& folder);

// The checked-in golden file.
std::string GoldenFilePath();

}  // namespace counterparties_test
