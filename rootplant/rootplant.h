// Rootplant: installs the platform's self-signed root CA certificate from a DER file into the local
// machine's trusted root store, after removing older self-signed certificates of the same issuer
// from the current user's stores.
#pragma once

#include <cstdio>
#include <istream>
#include <string>
#include <string_view>

namespace rootplant {

// The program's first command-line token (its path) and the rest of its command line, which the
// program splits itself. Messages go to `out`, answers come from `answers`. The exit code: 1 when
// an installation was attempted and did not succeed, 0 otherwise.
int runRootplant(std::string_view programToken, std::string_view commandLine, std::FILE* out, std::istream& answers);

}  // namespace rootplant
