/*
 * Turns the text bytes of a workbook into UTF-8 at the end of a TextBuffer. UTF-16LE and Latin-1
 * pieces go through Utf16Appender, which asks tail() for worst-case room, writes there and commits
 * only the bytes produced. Code page text takes a detour: ICU makes UTF-16 of it, which then
 * passes through the same appender. A text given in pieces needs one appender for all of them and
 * finish() after the last.
 */
#include "text.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "sheet/format_error.h"
#include "utf16.h"

namespace xls {

// Growing moves the text to a new block, so pointers from tail() and views taken earlier no longer
// hold. Only the size_ bytes in use are copied.
void TextBuffer::reserve(std::size_t bytes) {
    if (bytes <= capacity_) return;
    auto grown = std::make_unique_for_overwrite<char[]>(bytes);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = bytes;
}

std::string_view TextBuffer::view(std::size_t offset, std::size_t length) const {
    // Testing offset first keeps size_ - offset from wrapping below zero.
    if (offset > size_ || length > size_ - offset) sheet::fail("a text lies outside its buffer");
    return {data_.get() + offset, length};
}

char* TextBuffer::tail(std::size_t n) {
    // Grows by at least half, so that many short texts cause few copies: with capacity 100, size
    // 90 and n 20, max(110, 214) reserves 214 bytes.
    if (capacity_ - size_ < n) reserve(std::max(size_ + n, capacity_ + capacity_ / 2 + 64));
    return data_.get() + size_;
}

void Utf16Appender::utf16le(const std::uint8_t* units, std::size_t count) {
    char* const start = out_.tail(utf16_decode_room(count));
    out_.commit(
        static_cast<std::size_t>(decode_utf16le(units, count, start, pending_high_) - start));
}

void Utf16Appender::latin1(const std::uint8_t* bytes, std::size_t count) {
    // A Latin-1 byte takes at most two bytes in UTF-8; the other three are for a U+FFFD owed to a
    // waiting surrogate.
    char* const start = out_.tail(count * 2 + 3);
    char* p = start;
    // A high surrogate cannot pair with a one-byte character, so its replacement goes out ahead of
    // this piece.
    if (pending_high_ != 0) {
        p = put_code_point(p, kReplacement);
        pending_high_ = 0;
    }
    for (std::size_t i = 0; i < count; ++i) p = put_code_point(p, bytes[i]);
    out_.commit(static_cast<std::size_t>(p - start));
}

void Utf16Appender::finish() {
    if (pending_high_ == 0) return;
    char* const start = out_.tail(3);
    out_.commit(static_cast<std::size_t>(put_code_point(start, kReplacement) - start));
    pending_high_ = 0;
}

namespace {

::UConverter* open_converter_named(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    ::UConverter* c = ucnv_open(name, &status);
    if (U_FAILURE(status)) return nullptr;
    return c;
}

// ICU knows most Windows code pages as "windows-N"; a few only as "cpN" or "ibm-N".
::UConverter* open_converter(int code_page) {
    switch (code_page) {
        case 367:
            return open_converter_named("US-ASCII");
        case 10000:
        case 32768:
            return open_converter_named("macintosh");
        // Leaves the switch with the number replaced, so the loop below tries "windows-1252"
        // first.
        case 32769:
            code_page = 1252;
            break;  // Excel's alias for Windows Latin 1
        default:
            break;
    }
    for (const char* prefix : {"windows-", "cp", "ibm-"}) {
        const std::string name = prefix + std::to_string(code_page);
        if (::UConverter* c = open_converter_named(name.c_str())) return c;
    }
    return nullptr;
}

}  // namespace

CodePageDecoder::CodePageDecoder(int code_page) : code_page_(code_page) {
    converter_ = open_converter(code_page);
    if (converter_ == nullptr)
        sheet::fail("code page " + std::to_string(code_page) + " is not supported");
}

CodePageDecoder::~CodePageDecoder() {
    if (converter_ != nullptr) ucnv_close(converter_);
}

void CodePageDecoder::append(const std::uint8_t* bytes, std::size_t count, TextBuffer& out) {
    if (count == 0) return;
    // A byte never decodes to more than two UTF-16 units.
    std::vector<UChar> units(count * 2 + 1);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(converter_);
    // n leaves out the terminating NUL, for which units has its one extra element.
    const int32_t n =
        ucnv_toUChars(converter_, units.data(), static_cast<int32_t>(units.size()),
                      reinterpret_cast<const char*>(bytes), static_cast<int32_t>(count), &status);
    if (U_FAILURE(status))
        sheet::fail("text cannot be decoded in code page " + std::to_string(code_page_));
    // The appender reads low byte first whatever the machine's own order: U+4E2D becomes 2D 4E.
    std::vector<std::uint8_t> le(static_cast<std::size_t>(n) * 2);
    for (int32_t i = 0; i < n; ++i) {
        le[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
        le[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    Utf16Appender appender(out);
    appender.utf16le(le.data(), static_cast<std::size_t>(n));
    appender.finish();
}

std::string CodePageDecoder::decode(const std::uint8_t* bytes, std::size_t count) {
    TextBuffer arena;
    append(bytes, count, arena);
    return std::string(arena.view(0, arena.size()));
}

std::string utf16le_to_utf8(const std::uint8_t* units, std::size_t count) {
    TextBuffer arena;
    Utf16Appender appender(arena);
    appender.utf16le(units, count);
    appender.finish();
    return std::string(arena.view(0, arena.size()));
}

std::string latin1_to_utf8(const std::uint8_t* bytes, std::size_t count) {
    TextBuffer arena;
    // No finish() is needed, since latin1() never leaves a surrogate waiting.
    Utf16Appender(arena).latin1(bytes, count);
    return std::string(arena.view(0, arena.size()));
}

}  // namespace xls
