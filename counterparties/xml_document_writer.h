// A small streaming XML writer: container elements on lines of their own, text elements on one
// line, two spaces of indentation per level, CR LF line ends, no attributes.
#pragma once

#include "platform/text/codepage.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace counterparties {

class TXMLDocumentWriter {
public:
    enum class CreateMode {
        Replace,    // an existing file of that name is truncated
        Exclusive,  // the name must be free (no file, no link): creation fails otherwise
    };

    // Creates the file and writes the declaration line. Texts are converted from the
    // workstation's ANSI code page.
    explicit TXMLDocumentWriter(const std::string& fileName, CreateMode mode = CreateMode::Replace);
    ~TXMLDocumentWriter();
    TXMLDocumentWriter(const TXMLDocumentWriter&) = delete;
    TXMLDocumentWriter& operator=(const TXMLDocumentWriter&) = delete;

    // Begins a container element.
    void StartElement(std::string_view name);
    // Writes a complete text element; text is in the ANSI code page and may be empty.
    void WriteElement(std::string_view name, std::string_view text);
    // Ends the innermost container element.
    void EndElement();

    // Ends every element still open, writes the file through to the disk and closes it. True when
    // the file was created and every byte reached the disk. Called by the destructor when not
    // called before.
    bool Close();

    // The system error number of the first failure (creation or write), 0 when there was none.
    int Error() const { return error_; }

    // Whether the file was created (false when the name was taken in Exclusive mode, or the
    // folder refused a new file).
    bool Created() const { return created_; }

private:
    void flushStartTag(bool lineEnd);
    void flushTextElement();
    void closeElement(bool indent);
    void writeIndentation();
    void writeLineEnd();
    void write(std::string_view bytes);
    void flushBuffer();
    void appendContent(std::string_view text);
    void fail();

    std::FILE* file_ = nullptr;
    bool created_ = false;
    bool failed_ = false;
    int error_ = 0;
    std::vector<std::string> openElements_;
    bool startTagPending_ = false;
    bool textPending_ = false;
    std::string pendingText_;
    int indentation_ = 0;
    static constexpr int kIndentationStep = 2;
    std::string buffer_;
    std::string escaped_;
    platform::text::AnsiToUtf8 toUtf8_;
};

}  // namespace counterparties
