#include "support/biff_records.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace testsupport {

void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v) {
    out.push_back(v);
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_f64(std::vector<std::uint8_t>& out, double v) {
    put_u64(out, std::bit_cast<std::uint64_t>(v));
}

void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void patch_u32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.at(offset + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_record(std::vector<std::uint8_t>& out, std::uint16_t type,
                std::span<const std::uint8_t> data) {
    if (data.size() > 0xFFFF) throw std::length_error("BIFF record data above 65535 bytes");
    put_u16(out, type);
    put_u16(out, static_cast<std::uint16_t>(data.size()));
    put_bytes(out, data);
}

std::vector<RecordRef> list_records(std::span<const std::uint8_t> stream) {
    std::vector<RecordRef> records;
    std::size_t pos = 0;
    while (pos + 4 <= stream.size()) {
        RecordRef r;
        r.type = static_cast<std::uint16_t>(stream[pos] | stream[pos + 1] << 8);
        std::size_t size = static_cast<std::size_t>(stream[pos + 2] | stream[pos + 3] << 8);
        r.offset = pos;
        size = std::min(size, stream.size() - pos - 4);
        r.data = stream.subspan(pos + 4, size);
        records.push_back(r);
        pos += 4 + size;
    }
    return records;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    auto bad = [] { throw std::invalid_argument("malformed UTF-8 in workbook text"); };
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = lead < 0x80   ? 0
                    : lead < 0xC2 ? -1
                    : lead < 0xE0 ? 1
                    : lead < 0xF0 ? 2
                    : lead < 0xF5 ? 3
                                  : -1;
        if (extra < 0 || i + extra >= utf8.size()) bad();
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) bad();
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms and surrogates are not characters.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            bad();
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += 1 + extra;
    }
    return out;
}

bool fits_compressed(std::u16string_view text) {
    for (char16_t c : text)
        if (c >= 0x100) return false;
    return true;
}

namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_codepage(std::uint16_t codepage) {
    std::vector<std::string> names;
    if (codepage == 367)
        names = {"US-ASCII"};
    else if (codepage == 0x8000)
        names = {"macintosh"};
    else if (codepage == 0x8001)
        names = {"windows-1252"};
    else {
        const std::string n = std::to_string(codepage);
        names = {"windows-" + n, "cp" + n, "ibm-" + n};
    }
    for (const auto& name : names) {
        UErrorCode status = U_ZERO_ERROR;
        Converter c(ucnv_open(name.c_str(), &status));
        if (U_SUCCESS(status) && c) return c;
    }
    throw std::invalid_argument("no converter for code page " + std::to_string(codepage));
}

}  // namespace

std::vector<std::uint8_t> encode_codepage(std::string_view utf8, std::uint16_t codepage) {
    const std::u16string text = utf8_to_utf16(utf8);
    Converter conv = open_codepage(codepage);
    UErrorCode status = U_ZERO_ERROR;
    // A character the code page lacks must fail the test's setup, not turn into '?'.
    ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    std::vector<std::uint8_t> out(text.size() * 4 + 8);
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(
        conv.get(), reinterpret_cast<char*>(out.data()), static_cast<int32_t>(out.size()),
        reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        throw std::invalid_argument("text cannot be encoded in code page " +
                                    std::to_string(codepage));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

namespace {

void put_count(std::vector<std::uint8_t>& out, std::size_t count, int count_bytes) {
    if (count_bytes == 1) {
        if (count > 0xFF) throw std::length_error("string longer than 255 characters");
        put_u8(out, static_cast<std::uint8_t>(count));
    } else {
        if (count > 0xFFFF) throw std::length_error("string longer than 65535 characters");
        put_u16(out, static_cast<std::uint16_t>(count));
    }
}

}  // namespace

void put_unicode_string(std::vector<std::uint8_t>& out, std::string_view utf8, int count_bytes) {
    const std::u16string text = utf8_to_utf16(utf8);
    const bool compressed = fits_compressed(text);
    put_count(out, text.size(), count_bytes);
    put_u8(out, compressed ? 0x00 : 0x01);
    for (char16_t c : text) {
        if (compressed)
            put_u8(out, static_cast<std::uint8_t>(c));
        else
            put_u16(out, c);
    }
}

void put_byte_string(std::vector<std::uint8_t>& out, std::string_view utf8, std::uint16_t codepage,
                     int count_bytes) {
    const std::vector<std::uint8_t> bytes = encode_codepage(utf8, codepage);
    put_count(out, bytes.size(), count_bytes);
    put_bytes(out, bytes);
}

double rk_decode(std::uint32_t rk) {
    double v;
    if (rk & 0x2) {
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        v = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
    }
    return (rk & 0x1) ? v / 100.0 : v;
}

namespace {

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The integer and IEEE forms of `v`, if it has them, without the /100 flag.
std::optional<std::uint32_t> rk_integer(double v) {
    if (!(v >= -536870912.0 && v <= 536870911.0) || v != std::floor(v)) return std::nullopt;
    return (static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) << 2) | 0x2;
}

std::optional<std::uint32_t> rk_ieee(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    if (bits & 0x3FFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(bits >> 32);
}

}  // namespace

std::optional<std::uint32_t> rk_encode(double v) {
    if (std::isnan(v)) return std::nullopt;
    const double scaled = v * 100.0;
    const std::optional<std::uint32_t> candidates[] = {
        rk_integer(v),
        rk_ieee(v),
        std::isfinite(scaled) ? rk_integer(scaled) : std::nullopt,
        std::isfinite(scaled) ? rk_ieee(scaled) : std::nullopt,
    };
    for (int i = 0; i < 4; ++i) {
        if (!candidates[i]) continue;
        const std::uint32_t rk = *candidates[i] | (i >= 2 ? 0x1u : 0x0u);
        // Only an encoding that reads back bit for bit is exact (-0.0 is not integer 0).
        if (same_bits(rk_decode(rk), v)) return rk;
    }
    return std::nullopt;
}

}  // namespace testsupport
