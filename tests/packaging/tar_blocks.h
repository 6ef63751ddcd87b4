// Hand-made tar archives for the cases no archiver writes: odd names, cut-off archives.
#pragma once

#include <cstdint>
#include <string>

namespace packaging_test {

// One ustar header block for a regular file of the given size.
std::string tarHeader(const std::string& name, std::uint64_t size);
// Header, content and padding of one member.
std::string tarMember(const std::string& name, const std::string& content);
// Two zero blocks.
std::string tarEnd();

// The decompressed bytes of a gzip file (through the gzip tool).
std::string gunzip(const std::string& gzipPath);

}  // namespace packaging_test
