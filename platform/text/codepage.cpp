#include "platform/text/codepage.h"

#include "platform/registry/registry.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

namespace platform::text {
namespace {

constexpr std::string_view kCodePageKey = "System\\CurrentControlSet\\Control\\Nls\\CodePage";
constexpr const char* kDefaultCodePage = "CP1252";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);

std::string trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return std::string(text);
}

// "1252" -> "CP1252", "65001" -> "UTF-8"; a value that is not a number is taken as an iconv name.
std::string iconvNameOf(const std::string& acp) {
    if (acp.empty()) return kDefaultCodePage;
    if (!std::all_of(acp.begin(), acp.end(), [](char c) { return c >= '0' && c <= '9'; })) return acp;
    if (acp == "65001") return "UTF-8";
    return "CP" + acp;
}

std::string registryCodePageName() {
    auto value = registry::getValue(registry::Hive::LocalMachine, kCodePageKey, "ACP");
    if (!value) return kDefaultCodePage;
    if (value->type == registry::ValueType::Dword) return iconvNameOf(std::to_string(value->dword));
    if (value->type == registry::ValueType::String) return iconvNameOf(trimmed(value->text));
    return kDefaultCodePage;
}

// Opens a converter to UTF-8, falling back to Windows-1252 when iconv does not know the name.
iconv_t openToUtf8(std::string& name) {
    iconv_t handle = iconv_open("UTF-8", name.c_str());
    if (handle == kNoHandle) {
        name = kDefaultCodePage;
        handle = iconv_open("UTF-8", name.c_str());
    }
    return handle;
}

// The C library's Unicode character classes, made once; none when the library has no such locale.
locale_t unicodeLocale() {
    static const locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
        if (!made) made = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t{});
        return made;
    }();
    return locale;
}

// Decodes the sequence at text[at]; gives its length, or 0 when it is not a valid sequence.
size_t decodeUtf8(std::string_view text, size_t at, char32_t& codePoint) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

void encodeUtf8(char32_t codePoint, std::string& out) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

}  // namespace

std::string lowerCaseUtf8(std::string_view utf8) {
    std::string lowered;
    lowered.reserve(utf8.size());
    locale_t locale = unicodeLocale();
    for (size_t at = 0; at < utf8.size();) {
        char32_t codePoint = 0;
        size_t length = decodeUtf8(utf8, at, codePoint);
        if (length == 0) {  // not a valid sequence: the byte as it is
            lowered.push_back(utf8[at++]);
            continue;
        }
        if (codePoint < 0x80) {
            lowered.push_back(
                static_cast<char>(codePoint >= 'A' && codePoint <= 'Z' ? codePoint - 'A' + 'a' : codePoint));
        } else if (locale) {
            encodeUtf8(static_cast<char32_t>(towlower_l(static_cast<wint_t>(codePoint), locale)), lowered);
        } else {
            lowered.append(utf8.substr(at, length));
        }
        at += length;
    }
    return lowered;
}

std::string ansiCodePageName() {
    std::string name = registryCodePageName();
    iconv_t handle = openToUtf8(name);
    if (handle != kNoHandle) iconv_close(handle);
    return name;
}

AnsiToUtf8::AnsiToUtf8() : AnsiToUtf8(registryCodePageName()) {}

AnsiToUtf8::AnsiToUtf8(const std::string& codePageName) : name_(codePageName) {
    iconv_t handle = openToUtf8(name_);
    handle_ = handle == kNoHandle ? nullptr : handle;
}

AnsiToUtf8::~AnsiToUtf8() {
    if (handle_) iconv_close(static_cast<iconv_t>(handle_));
}

std::string AnsiToUtf8::convert(std::string_view ansi) {
    std::string out;
    appendTo(ansi, out);
    return out;
}

void AnsiToUtf8::appendTo(std::string_view ansi, std::string& out) {
    if (std::all_of(ansi.begin(), ansi.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.append(ansi);  // ASCII reads the same in every ANSI code page and in UTF-8
        return;
    }
    if (!handle_) {  // no converter at all (iconv without Windows-1252): keep ASCII, mark the rest
        for (char c : ansi) {
            if (static_cast<unsigned char>(c) < 0x80) out.push_back(c);
            else out.append(kReplacementCharacter);
        }
        return;
    }
    auto handle = static_cast<iconv_t>(handle_);
    iconv(handle, nullptr, nullptr, nullptr, nullptr);

    char* in = const_cast<char*>(ansi.data());
    size_t inLeft = ansi.size();
    size_t start = out.size();
    out.resize(start + ansi.size() * 4 + 8);  // at most 4 UTF-8 bytes per input byte
    char* outPtr = out.data() + start;
    size_t outLeft = out.size() - start;

    while (inLeft > 0) {
        if (iconv(handle, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            size_t used = static_cast<size_t>(outPtr - out.data());
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = out.size() - used;
            continue;
        }
        // EILSEQ (a byte the code page leaves undefined) or EINVAL (a sequence cut short by the
        // end of the text): write U+FFFD for one byte and go on after it.
        if (outLeft < kReplacementCharacter.size()) {
            size_t used = static_cast<size_t>(outPtr - out.data());
            out.resize(out.size() + 16);
            outPtr = out.data() + used;
            outLeft = out.size() - used;
        }
        std::copy(kReplacementCharacter.begin(), kReplacementCharacter.end(), outPtr);
        outPtr += kReplacementCharacter.size();
        outLeft -= kReplacementCharacter.size();
        ++in;
        --inLeft;
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(static_cast<size_t>(outPtr - out.data()));
}

std::string ansiToUtf8(std::string_view ansi) {
    AnsiToUtf8 converter;
    return converter.convert(ansi);
}

}  // namespace platform::text
