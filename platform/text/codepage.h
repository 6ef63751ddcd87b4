// The workstation's ANSI code page and conversion of its texts to UTF-8 (iconv underneath).
//
// The ANSI code page is Windows-1252 unless HKEY_LOCAL_MACHINE
// "System\CurrentControlSet\Control\Nls\CodePage" value "ACP" names another one by its number
// ("1250" is CP1250, "65001" is UTF-8). A number that this system's iconv does not know falls back
// to Windows-1252. Every Windows ANSI code page is a superset of ASCII.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// The iconv name of the ANSI code page, read from the registry on every call: "CP1252", "CP1250" ...
std::string ansiCodePageName();

// Converts texts from one code page to UTF-8; made once and used for many texts. A byte (or byte
// sequence) that the code page does not define becomes U+FFFD, so that the result is always valid
// UTF-8 and no text is cut short.
class AnsiToUtf8 {
public:
    // The ANSI code page of the workstation.
    AnsiToUtf8();
    // A code page named as iconv names it; an unknown name falls back to Windows-1252.
    explicit AnsiToUtf8(const std::string& codePageName);
    ~AnsiToUtf8();
    AnsiToUtf8(const AnsiToUtf8&) = delete;
    AnsiToUtf8& operator=(const AnsiToUtf8&) = delete;

    // The code page actually used (after the fallback).
    const std::string& codePageName() const { return name_; }

    std::string convert(std::string_view ansi);
    // Appends the converted text to out.
    void appendTo(std::string_view ansi, std::string& out);

private:
    std::string name_;
    void* handle_ = nullptr;  // iconv_t
};

// One-off conversion with the workstation's ANSI code page.
std::string ansiToUtf8(std::string_view ansi);

// The UTF-8 text with every letter in lower case (Unicode simple case mappings), for comparing
// texts without regard to letter case. Bytes that do not form a valid sequence are kept as they
// are. Without a Unicode locale in the C library only ASCII letters are lowered.
std::string lowerCaseUtf8(std::string_view utf8);

}  // namespace platform::text
