#pragma once

// Byte-level pieces of the BIFF record stream, shared by the workbook writer and by tests that
// build or damage records by hand.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Record types used by the writer.
namespace rec {
inline constexpr std::uint16_t kFormula = 0x0006;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kFilePass = 0x002F;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kCodepage = 0x0042;
inline constexpr std::uint16_t kBoundSheet = 0x0085;
inline constexpr std::uint16_t kMulRk = 0x00BD;
inline constexpr std::uint16_t kMulBlank = 0x00BE;
inline constexpr std::uint16_t kRString = 0x00D6;
inline constexpr std::uint16_t kSst = 0x00FC;
inline constexpr std::uint16_t kLabelSst = 0x00FD;
inline constexpr std::uint16_t kDimensions = 0x0200;
inline constexpr std::uint16_t kBlank = 0x0201;
inline constexpr std::uint16_t kNumber = 0x0203;
inline constexpr std::uint16_t kLabel = 0x0204;
inline constexpr std::uint16_t kBoolErr = 0x0205;
inline constexpr std::uint16_t kString = 0x0207;
inline constexpr std::uint16_t kRow = 0x0208;
inline constexpr std::uint16_t kRk = 0x027E;
inline constexpr std::uint16_t kBof = 0x0809;
}  // namespace rec

// Little-endian appends.
void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v);
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v);
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v);
void put_f64(std::vector<std::uint8_t>& out, double v);
void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);
// Overwrites 4 bytes at `offset` (for fields known only later, like a sheet's stream offset).
void patch_u32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t v);

// One record: type, 16-bit data length, data. Throws std::length_error above 65535 bytes.
void put_record(std::vector<std::uint8_t>& out, std::uint16_t type,
                std::span<const std::uint8_t> data);

// A record as found in a stream; `data` points into the stream passed to list_records.
struct RecordRef {
    std::uint16_t type = 0;
    std::size_t offset = 0;  // of the 4-byte record header
    std::span<const std::uint8_t> data;
};
// Splits a stream into records; a truncated last record is cut to what is there.
std::vector<RecordRef> list_records(std::span<const std::uint8_t> stream);

// UTF-8 to UTF-16 code units; throws std::invalid_argument on malformed UTF-8.
std::u16string utf8_to_utf16(std::string_view utf8);
// True when every code unit is below U+0100, so BIFF8 may store the text one byte a character.
bool fits_compressed(std::u16string_view text);
// UTF-8 to bytes of a Windows code page (BIFF5 text), through ICU. Throws std::invalid_argument
// when the code page is unknown or a character has no byte form in it.
std::vector<std::uint8_t> encode_codepage(std::string_view utf8, std::uint16_t codepage);

// BIFF8 string with its character count in `count_bytes` (1: ShortXLUnicodeString, 2:
// XLUnicodeString) and the option byte; one byte a character when the text allows it.
void put_unicode_string(std::vector<std::uint8_t>& out, std::string_view utf8, int count_bytes);
// BIFF5 byte string: character count in `count_bytes` (1 or 2), then the code-page bytes.
void put_byte_string(std::vector<std::uint8_t>& out, std::string_view utf8, std::uint16_t codepage,
                     int count_bytes);

// The RK form of `v` when one of the four RK encodings gives back exactly `v` (integer first,
// then the IEEE high bits, then each of those divided by 100).
std::optional<std::uint32_t> rk_encode(double v);
double rk_decode(std::uint32_t rk);

}  // namespace testsupport
