// Download of a proxy script over HTTP(S) with libcurl, directly (never through a proxy).
#pragma once

#include <string>

namespace transfer::proxy {

// Scripts larger than this are refused.
inline constexpr std::size_t kMaxScriptSize = 1024 * 1024;

// The body of a 200 answer, following at most five redirections between http and https URLs.
// False on any transport error, another status, or a body over kMaxScriptSize.
bool downloadScript(const std::string& url, const std::string& agent, std::string& script);

}  // namespace transfer::proxy
