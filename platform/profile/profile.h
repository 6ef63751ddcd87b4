// Profile ("INI") files with the semantics of the Windows ANSI profile-string functions, on which
// the parameter files' reading rules depend: the same return values (including the truncation
// values), NUL-separated enumerations of section and key names, case-insensitive names, blanks
// trimmed around names and values, one pair of enclosing quotes stripped from a value, a null key
// deleting a section and a null value deleting a key.
//
// Each call is one atomic read, or one read-modify-write under the same locking rule as the
// registry (exclusive lock, new file renamed over the old).
#pragma once

#include <cstdint>

namespace platform::profile {

// GetPrivateProfileStringA. section null: all section names; key null: all key names of the
// section; each name ended by a NUL and the list by an extra NUL. Returns the number of
// characters copied, not counting the final NUL; when the room is too small, size - 1 for a value
// and size - 2 for a list (truncated and still double-NUL ended).
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                 uint32_t size, const char* path);

// WritePrivateProfileStringA. key null deletes the section, value null deletes the key. Text that
// would break the file's lines (a line break, a key starting with "[") is refused: false.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path);

// WritePrivateProfileSectionA: replaces the whole section with the "key=value" strings of
// keyValues (each ended by a NUL, the list ended by an extra NUL), in one atomic write. Strings
// that are not "key=value" or that WritePrivateProfileString would refuse are left out.
bool WritePrivateProfileSection(const char* section, const char* keyValues, const char* path);

// GetPrivateProfileSectionA: the section's "key=value" lines, NUL-separated, double-NUL ended;
// size - 2 when the room is too small.
uint32_t GetPrivateProfileSection(const char* section, char* buffer, uint32_t size, const char* path);

}  // namespace platform::profile
