#include "platform/text/codepage.h"

#include "platform/registry/registry.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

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

}  // namespace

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
