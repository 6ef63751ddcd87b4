/*
 * Writes an XML document to a file in one pass, keeping in memory only the stack of open element
 * names and at most one pending text element. A container's start tag is held back until the next
 * call, and a text element waits in pendingText_ until the next call, when it is written on one
 * line between its start and end tags. Output goes through a 64 KiB buffer. The first failure is
 * kept in error_, and later buffered bytes are dropped. Close ends the open elements and flushes,
 * and the destructor calls it.
 */
#include "counterparties/xml_document_writer.h"

#include <cerrno>
#include <unistd.h>

namespace counterparties {
namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kBufferSize = 64 * 1024;
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Control characters that XML 1.0 cannot carry, not even as character references.
bool forbiddenInXml(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

}  // namespace

// The "x" flag makes fopen fail when the name already exists. The declaration is buffered even
// when fopen failed, and flushBuffer then discards it because file_ is null.
TXMLDocumentWriter::TXMLDocumentWriter(const std::string& fileName, CreateMode mode) {
    file_ = std::fopen(fileName.c_str(), mode == CreateMode::Exclusive ? "wbx" : "wb");
    created_ = file_ != nullptr;
    // Records the errno left by the failed fopen, which Error() later reports.
    if (!created_) fail();
    buffer_.reserve(kBufferSize);
    write(kDeclaration);
    writeLineEnd();
}

TXMLDocumentWriter::~TXMLDocumentWriter() { Close(); }

// Writes out any held-back parent start tag and any pending text element before this name goes on
// the stack, so tags come out in document order.
void TXMLDocumentWriter::StartElement(std::string_view name) {
    flushStartTag(true);
    flushTextElement();
    openElements_.emplace_back(name);
    startTagPending_ = true;
}

void TXMLDocumentWriter::WriteElement(std::string_view name, std::string_view text) {
    flushStartTag(true);
    flushTextElement();
    openElements_.emplace_back(name);
    pendingText_.clear();
    appendContent(text);
    textPending_ = true;
}

void TXMLDocumentWriter::EndElement() {
    flushTextElement();
    flushStartTag(true);
    closeElement(true);
}

// A second call finds no open elements and a null file_, so it only returns the same result again.
bool TXMLDocumentWriter::Close() {
    while (!openElements_.empty()) EndElement();
    flushBuffer();
    if (file_) {
        // A disk that fills up may only say so when the data are written out.
        if (!failed_ && (std::fflush(file_) != 0 || ::fsync(fileno(file_)) != 0)) fail();
        // A close error is recorded only when nothing failed before, so error_ keeps the earliest
        // cause.
        if (std::fclose(file_) != 0 && !failed_) fail();
        file_ = nullptr;
    }
    return !failed_;
}

void TXMLDocumentWriter::fail() {
    // Only the first errno is kept. EIO is used when the failing call left errno at zero, so
    // Error() is non-zero after any failure.
    if (!failed_) error_ = errno != 0 ? errno : EIO;
    failed_ = true;
}

// lineEnd is false for a text element, so its text follows the start tag on the same line. The
// indentation still grows, and closeElement takes it back.
void TXMLDocumentWriter::flushStartTag(bool lineEnd) {
    if (startTagPending_ && !openElements_.empty()) {
        writeIndentation();
        write("<");
        write(openElements_.back());
        write(">");
        if (lineEnd) writeLineEnd();
        indentation_ += kIndentationStep;
    }
    startTagPending_ = false;
}

void TXMLDocumentWriter::flushTextElement() {
    if (!textPending_) return;
    // WriteElement never sets startTagPending_, so it is forced here. The element's name is
    // already on top of openElements_.
    startTagPending_ = true;
    flushStartTag(false);
    write(pendingText_);
    textPending_ = false;
    closeElement(false);
}

// Example: inside one container (indentation 2), a text element a with text x is written as two
// spaces, <a>, x. closeElement(false) then lowers the indentation back to 2 and writes </a> and CR
// LF with no leading spaces.
void TXMLDocumentWriter::closeElement(bool indent) {
    if (openElements_.empty()) return;
    indentation_ -= kIndentationStep;
    if (indent) writeIndentation();
    write("</");
    write(openElements_.back());
    write(">");
    writeLineEnd();
    openElements_.pop_back();
}

void TXMLDocumentWriter::writeIndentation() {
    if (indentation_ > 0) buffer_.append(static_cast<size_t>(indentation_), ' ');
}

void TXMLDocumentWriter::writeLineEnd() { write(kLineEnd); }

// The buffer can exceed 64 KiB by the size of one write before it is flushed, because a write is
// never split.
void TXMLDocumentWriter::write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferSize) flushBuffer();
}

// The buffer is cleared even when nothing could be written, so memory stays bounded after a
// failure.
void TXMLDocumentWriter::flushBuffer() {
    if (!buffer_.empty() && file_ && !failed_) {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) fail();
    }
    buffer_.clear();
}

// Escapes the five special characters in one pass, converts the result to UTF-8 and replaces the
// control characters that XML cannot hold, into pendingText_.
void TXMLDocumentWriter::appendContent(std::string_view text) {
    // Each special character is matched as a single input byte before the code page conversion.
    // The entities themselves are plain ASCII.
    escaped_.clear();
    for (char c : text) {
        switch (c) {
        case '&': escaped_ += "&amp;"; break;
        case '<': escaped_ += "&lt;"; break;
        case '>': escaped_ += "&gt;"; break;
        case '\'': escaped_ += "&apos;"; break;
        case '"': escaped_ += "&quot;"; break;
        default: escaped_ += c; break;
        }
    }
    // Only the newly appended bytes are scanned. In UTF-8 every byte of a multibyte sequence is
    // 0x80 or above, so a byte below 0x20 is always a whole control character and never part of a
    // longer character.
    size_t start = pendingText_.size();
    toUtf8_.appendTo(escaped_, pendingText_);
    for (size_t i = start; i < pendingText_.size(); ++i) {
        if (forbiddenInXml(static_cast<unsigned char>(pendingText_[i]))) {
            pendingText_.replace(i, 1, kReplacementCharacter);
            // Skips the three replacement bytes so they are not scanned again. For example, 0x01
            // at position i becomes EF BF BD at i..i+2, and the loop resumes at i+3.
            i += kReplacementCharacter.size() - 1;
        }
    }
}

}  // namespace counterparties
