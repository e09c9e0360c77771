#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct UConverter;  // ICU's, declared globally there

namespace xls {

// One growing buffer of UTF-8 text that many texts are decoded into, without NUL terminators or
// an allocation per text. Views are taken only once it has stopped growing, and only of what it
// holds.
class TextBuffer {
  public:
    void reserve(std::size_t bytes);
    // Room for at least n more bytes at the end; commit() what was actually written.
    char* tail(std::size_t n);
    void commit(std::size_t n) { size_ += n; }
    std::size_t size() const { return size_; }
    // Keeps the memory for the next texts.
    void clear() { size_ = 0; }
    // Throws FormatError for a range beyond what the buffer holds.
    std::string_view view(std::size_t offset, std::size_t length) const;

  private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Appends UTF-16LE code units as UTF-8. Keeps a high surrogate waiting across calls, because a
// string split over a CONTINUE record may split a surrogate pair; finish() turns one left
// unpaired into U+FFFD, as is any lone low surrogate.
class Utf16Appender {
  public:
    explicit Utf16Appender(TextBuffer& out) : out_(out) {}
    void utf16le(const std::uint8_t* units, std::size_t count);
    // BIFF8 "compressed" strings: one byte per character, ISO-8859-1.
    void latin1(const std::uint8_t* bytes, std::size_t count);
    void finish();

  private:
    TextBuffer& out_;
    std::uint16_t pending_high_ = 0;
};

// Decodes byte strings of BIFF5/BIFF7 workbooks through the workbook's code page.
class CodePageDecoder {
  public:
    explicit CodePageDecoder(int code_page);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    void append(const std::uint8_t* bytes, std::size_t count, TextBuffer& out);
    std::string decode(const std::uint8_t* bytes, std::size_t count);
    int code_page() const { return code_page_; }

  private:
    int code_page_;
    ::UConverter* converter_ = nullptr;
};

std::string utf16le_to_utf8(const std::uint8_t* units, std::size_t count);
std::string latin1_to_utf8(const std::uint8_t* bytes, std::size_t count);

}  // namespace xls
