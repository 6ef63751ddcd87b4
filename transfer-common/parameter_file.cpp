/*
 * Reads and writes the two transfer parameter files through the profile functions, with no caching
 * beyond the per-direction path that uploadParameterFile and downloadParameterFile compute on
 * first call. Readers go through readInto for fixed-room entries or readGrowing for values of any
 * length, and they map missing or empty entries to defaults. Writers re-read what they wrote and
 * report success only when the file holds the value. File lists and metadata paths use an escaped
 * form that encodes blanks, separators, control bytes and high bytes as entities. The launchers
 * write an HMAC-SHA1 signature of the two URLs, and the programs check it against the URLs they
 * are about to use.
 */
#include "transfer-common/parameter_file.h"

#include "platform/files/temp_files.h"
#include "platform/profile/profile.h"
#include "platform/profile/profile_document.h"
#include "platform/system/system_info.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>

namespace transfer {

namespace profile = platform::profile;

// Shared HMAC key for computeSignature; changing it makes every signature written with the old
// bytes read as Mismatch.
const unsigned char kParameterFileKey[16] = {0x5a, 0x91, 0x3e, 0xc7, 0x08, 0xb4, 0x62, 0xdd,
                                             0x17, 0xf0, 0x4b, 0xa6, 0x29, 0x83, 0xce, 0x75};

namespace {

// Marks an empty or missing Signature entry, so checkSignature reports Missing; a stored value
// spelled exactly like this is also treated as Missing.
constexpr const char* kNotSigned = "__NOK__";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Each char is cast to unsigned char before tolower, so bytes of 0x80 and above stay in its
    // valid range.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// One GetPrivateProfileString call into room for `room` bytes (terminating NUL included).
std::string readInto(const ParameterFile& file, const char* section, const char* entry, const char* defaultValue,
                     std::size_t room) {
    std::string buffer(room, '\0');
    const uint32_t length = profile::GetPrivateProfileString(section, entry, defaultValue, buffer.data(),
                                                             static_cast<uint32_t>(room), file.path.c_str());
    // Keeps at most room - 1 characters and guards room 0, so the reported length can never extend
    // the string past its NUL.
    buffer.resize(std::min<std::size_t>(length, room > 0 ? room - 1 : 0));
    return buffer;
}

// Reads a value of any length: starts with `room` bytes and grows by `step` until the returned
// length plus 2 is less than the room (a truncated value returns room - 1).
std::string readGrowing(const ParameterFile& file, const char* section, const char* entry, std::size_t room,
                        std::size_t step) {
    for (;;) {
        std::string buffer(room, '\0');
        const uint32_t length = profile::GetPrivateProfileString(section, entry, "", buffer.data(),
                                                                 static_cast<uint32_t>(room), file.path.c_str());
        // Needs two spare bytes before it trusts the value. With room 192, a truncated read
        // returns 191 and 193 is not less than 192, so the room grows to 256; a 189-character
        // value returns at once.
        if (length + 2 < room) {
            buffer.resize(length);
            return buffer;
        }
        room += step;
    }
}

// The bytes that the escaped form replaces by name or number (besides 0x80 and above).
bool escapedByNumber(unsigned char byte) {
    switch (byte) {
    case ' ':
    case '&':
    case '=':
    case '"':
    case '?':
    case '~': return true;
    default:
        // Control bytes would break the line structure of the profile file; they are written as
        // numeric entities, which every reader of the escaped form turns back into the byte.
        return byte < 0x20 || byte > 0x80;
    }
}

// The byte of a decimal entity "#<digits>" (1 to 255, leading zeros allowed); nothing when it is
// malformed.
std::optional<unsigned char> numericEntity(std::string_view entity) {
    if (entity.size() < 2 || entity[0] != '#') return std::nullopt;
    unsigned value = 0;
    for (char c : entity.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        // Capping at 256 keeps value from overflowing on long digit runs. "#0065" gives 65, while
        // "#300" and "#99999999999" both stop at 256 and are rejected below.
        value = std::min(value * 10 + static_cast<unsigned>(c - '0'), 256u);  // 256: too large
    }
    // Rejects "#0", because a NUL byte cannot appear inside a profile key or value.
    if (value == 0 || value > 255) return std::nullopt;
    return static_cast<unsigned char>(value);
}

std::vector<std::string> splitNulList(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // Stops at the double NUL that ends the list or at the string's end. "a\0b\0\0" gives {"a",
    // "b"}.
    while (start < list.size() && list[start] != '\0') {
        const std::size_t end = list.find('\0', start);
        const std::size_t stop = end == std::string::npos ? list.size() : end;
        names.emplace_back(list, start, stop - start);
        start = stop + 1;
    }
    return names;
}

}  // namespace

// --- Location ----------------------------------------------------------------------------------

std::string parameterFilePathFor(std::string tempFolder, bool protectedMode, Direction direction) {
    // An empty folder becomes "/" before the file name is added.
    if (tempFolder.empty() || tempFolder.back() != '/') tempFolder += '/';
    // Looks at the three characters before the trailing slash. "/tmp/" becomes "/tmp/Low/",
    // "/tmp/low/" is kept, and a folder of four characters or fewer never gets "Low/".
    if (protectedMode && tempFolder.size() > 4 &&
        !equalsIgnoringCase(std::string_view(tempFolder).substr(tempFolder.size() - 4, 3), "Low"))
        tempFolder += "Low/";
    tempFolder += direction == Direction::Upload ? "Bulkup.ini" : "Bulkdown.ini";
    return tempFolder;
}

bool protectedModeApplies() {
    if (platform::system::systemVersion().major < 6) return false;
    const auto policy = platform::system::zoneActionPolicy(platform::system::URLZONE_TRUSTED,
                                                           platform::system::URLACTION_LOWRIGHTS);
    // The low two bits carry the policy value; when no policy can be read, protected mode is taken
    // not to apply.
    return policy && (*policy & 3) != platform::system::URLPOLICY_DISALLOW;
}

namespace {
ParameterFile locateParameterFile(Direction direction) {
    // Without a private temporary folder the path stays empty: every read gives the defaults and
    // every write fails.
    const std::string folder = platform::files::systemTempPath();
    if (folder.empty()) return ParameterFile{std::string(), direction};
    return ParameterFile{parameterFilePathFor(folder, protectedModeApplies(), direction), direction};
}
}  // namespace

const ParameterFile& uploadParameterFile() {
    // Function-local static: the path is computed on the first call and reused for the rest of the
    // process.
    static const ParameterFile file = locateParameterFile(Direction::Upload);
    return file;
}

const ParameterFile& downloadParameterFile() {
    static const ParameterFile file = locateParameterFile(Direction::Download);
    return file;
}

// --- State words -------------------------------------------------------------------------------

const char* stateWord(Direction direction, TransferState state) {
    switch (state) {
    case TransferState::Invoked: return "Invoked";
    case TransferState::Idle: return "Idle";
    case TransferState::Transferring: return direction == Direction::Upload ? "Uploading" : "Downloading";
    case TransferState::Finished: return "Finished";
    case TransferState::Closed: return "Closed";
    case TransferState::Unknown: break;
    }
    return nullptr;
}

TransferState stateFromWord(Direction direction, std::string_view word) {
    // Unknown is left out of the loop, so stateWord never hands a nullptr to equalsIgnoringCase.
    for (TransferState state : {TransferState::Invoked, TransferState::Idle, TransferState::Transferring,
                                TransferState::Finished, TransferState::Closed}) {
        if (equalsIgnoringCase(word, stateWord(direction, state))) return state;
    }
    return TransferState::Unknown;
}

// --- Reading -----------------------------------------------------------------------------------

std::string readUrl(const ParameterFile& file, const char* entry) {
    // Starts with 192 bytes and grows by 64 until the whole URL fits.
    return readGrowing(file, kSectionParameters, entry, 192, 64);
}

std::string readLanguage(const ParameterFile& file, std::size_t maxChars) {
    // maxChars + 1 leaves room for the NUL; an empty or missing code falls back to "EN".
    std::string code = readInto(file, kSectionParameters, "Language", "", maxChars + 1);
    return code.empty() ? "EN" : code;
}

bool readYesNo(const ParameterFile& file, const char* entry) {
    // Room for three characters, enough for "YES" in any letter case; anything else, missing
    // included, reads as false.
    return equalsIgnoringCase(readInto(file, kSectionParameters, entry, "", 4), "YES");
}

int readPostActionValue(const ParameterFile& file) {
    // Twelve bytes hold eleven characters, enough for "-2147483648".
    const std::string text = readInto(file, kSectionParameters, "PostActionValue", "", 12);
    // A leading decimal integer, as atoi reads it (blanks, a sign, digits), clamped to int.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::string readSignature(const ParameterFile& file) {
    // 31 characters of room, enough for the 28-character signature plus any extra characters,
    // which checkSignature ignores.
    std::string signature = readInto(file, kSectionParameters, "Signature", "", 32);
    return signature.empty() ? kNotSigned : signature;
}

TransferState readState(const ParameterFile& file) {
    return stateFromWord(file.direction, readInto(file, kSectionState, "Status", "", 24));
}

std::string readParameter(const ParameterFile& file, const char* entry, std::size_t maxChars) {
    return readInto(file, kSectionParameters, entry, "", maxChars + 1);
}

std::string readWholeParameter(const ParameterFile& file, const char* entry) {
    return readGrowing(file, kSectionParameters, entry, 264, 256);
}

// --- Writing -----------------------------------------------------------------------------------

bool parameterHolds(const ParameterFile& file, const char* entry, std::string_view text) {
    // The profile reader trims blanks and strips one pair of quotes, so the expected text is
    // normalised the same way before comparing: "  \"x\" " is held when the entry reads x.
    const std::string_view expected = profile::detail::stripQuotes(profile::detail::trim(text));
    return readWholeParameter(file, entry) == expected;
}

bool writeParameter(const ParameterFile& file, const char* entry, const char* text) {
    const char* value = text ? text : "";
    // Success needs both the write and a read-back that matches, so a write to an empty path or a
    // read-only file reports false.
    return profile::WritePrivateProfileString(kSectionParameters, entry, value, file.path.c_str()) &&
           parameterHolds(file, entry, value);
}

bool writeState(const ParameterFile& file, TransferState state) {
    const char* word = stateWord(file.direction, state);
    // Unknown has no word, so nothing is written and the call fails.
    if (!word) return false;
    return profile::WritePrivateProfileString(kSectionState, "Status", word, file.path.c_str()) &&
           readState(file) == state;
}

// --- File lists --------------------------------------------------------------------------------

std::vector<std::string> readFileList(const ParameterFile& file, const char* section, bool unescape) {
    // The key names, NUL-separated; a truncated list returns room - 2, so the room doubles
    // until the whole list fits.
    std::size_t room = 4096;
    std::string list;
    for (;;) {
        list.assign(room, '\0');
        const uint32_t length = profile::GetPrivateProfileString(section, nullptr, "", list.data(),
                                                                 static_cast<uint32_t>(room), file.path.c_str());
        // Same two-byte margin as readGrowing. A truncated list returns room - 2, for example 4094
        // with room 4096, and the room then doubles.
        if (length + 2 < room) {
            list.resize(length);
            break;
        }
        room *= 2;
    }
    std::vector<std::string> paths = splitNulList(list);
    if (unescape) {
        for (std::string& path : paths) path = unescapePath(path);
    }
    return paths;
}

bool writeFileList(const ParameterFile& file, const char* section, const std::vector<std::string>& paths, bool escape) {
    // An empty path names no file; as an empty key it would end the enumerated key list early
    // and hide every file listed after it.
    std::string lines;
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        // Each entry is "key=" followed by its NUL; the extra NUL added after the loop ends the
        // section block.
        lines += escape ? escapePath(path) : path;
        lines += '=';
        lines += '\0';
    }
    // A null key removes the whole section, which is how an empty list is stored.
    if (lines.empty()) return profile::WritePrivateProfileString(section, nullptr, nullptr, file.path.c_str());
    lines += '\0';
    return profile::WritePrivateProfileSection(section, lines.c_str(), file.path.c_str());
}

std::optional<std::string> readMetadataPath(const ParameterFile& file, std::string_view dataFilePath) {
    // Keys in [MetaFileList] are escaped data-file paths, so the lookup escapes the plain path the
    // same way as writeFileList.
    const std::string key = escapePath(dataFilePath);
    std::size_t room = 120;
    for (;;) {
        std::string buffer(room, '\0');
        const uint32_t length = profile::GetPrivateProfileString(kSectionMetaFileList, key.c_str(), "", buffer.data(),
                                                                 static_cast<uint32_t>(room), file.path.c_str());
        // A truncated value returns room - 1 (119 with room 120), which fails this test and adds
        // 20 bytes; an empty value counts as no metadata file.
        if (length + 1 < room) {
            if (length == 0) return std::nullopt;
            buffer.resize(length);
            return unescapePath(buffer);
        }
        room += 20;
    }
}

// --- Escaped form ------------------------------------------------------------------------------

std::string escapePath(std::string_view path) {
    std::string escaped;
    // Reserves an extra quarter for the entities, which replace one byte with up to six
    // characters; "a b" becomes "a&#32;b".
    escaped.reserve(path.size() + path.size() / 4);
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x80) {
            escaped += "&euro;";
        } else if (escapedByNumber(byte)) {
            escaped += "&#";
            escaped += std::to_string(byte);
            escaped += ';';
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string unescapePath(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            const std::size_t end = text.find(';', i + 1);
            if (end != std::string_view::npos) {
                const std::string_view entity = text.substr(i + 1, end - i - 1);
                std::optional<unsigned char> byte;
                if (!entity.empty() && entity[0] == '#') byte = numericEntity(entity);
                else if (equalsIgnoringCase(entity, "euro")) byte = 0x80;
                if (byte) {
                    plain += static_cast<char>(*byte);
                    i = end + 1;
                    continue;
                }
            }
        }
        // Any other text, including an entity that matches nothing, is copied unchanged.
        plain += text[i++];
    }
    return plain;
}

// --- Signature ---------------------------------------------------------------------------------

std::optional<std::string> computeSignature(std::string_view urlAuthentication, std::string_view urlAuthorization) {
    std::string message;
    message.reserve(urlAuthentication.size() + urlAuthorization.size());
    // The two URLs are joined with no separator, so a pair that splits the same text at another
    // point gives the same signature.
    message.append(urlAuthentication).append(urlAuthorization);

    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int macLength = 0;
    // HMAC-SHA1 always yields 20 bytes; any other length or a failed call gives nothing.
    if (!HMAC(EVP_sha1(), kParameterFileKey, sizeof kParameterFileKey,
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &macLength) ||
        macLength != 20)
        return std::nullopt;

    // Base64 of 20 bytes takes 4 × 7 = 28 characters, plus the NUL that EVP_EncodeBlock writes, 29
    // bytes in all.
    std::array<unsigned char, 4 * ((20 + 2) / 3) + 1> base64{};
    const int length = EVP_EncodeBlock(base64.data(), mac.data(), static_cast<int>(macLength));
    if (length != 28) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(length));
}

bool writeSignature(const ParameterFile& file, std::string_view urlAuthentication, std::string_view urlAuthorization) {
    // Without a signature the entry is emptied, so that a signature of earlier URLs never stays.
    const std::optional<std::string> signature = computeSignature(urlAuthentication, urlAuthorization);
    return writeParameter(file, "Signature", signature ? signature->c_str() : "");
}

SignatureCheck checkSignature(const ParameterFile& file, std::string_view urlAuthentication,
                              std::string_view urlAuthorization) {
    const std::string stored = readSignature(file);
    if (stored == kNotSigned) return SignatureCheck::Missing;
    const std::optional<std::string> computed = computeSignature(urlAuthentication, urlAuthorization);
    // A stored signature that exists but cannot be checked is reported separately from a mismatch.
    if (!computed) return SignatureCheck::CannotCompute;
    // Compared over the computed length only: characters after the 28th are not looked at.
    return stored.compare(0, computed->size(), *computed) == 0 ? SignatureCheck::Accepted : SignatureCheck::Mismatch;
}

}  // namespace transfer
