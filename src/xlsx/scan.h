#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sheet/cpu.h"

namespace xlsx {

// Whether the n bytes are well-formed UTF-8 (no surrogates, no overlong forms, nothing past
// U+10FFFF).
using Utf8Check = bool(const unsigned char* p, std::size_t n);

// The first character XML does not allow in the n bytes: a control character other than TAB, LF
// and CR, or U+FFFE or U+FFFF (EF BF BE, EF BF BF). `lead` carries across pieces how many bytes
// of EF BF ended the piece before (0 to 2) and is updated for the next. Gives the offset of the
// character's first byte, negative when it began in the piece before, and n when there is none;
// `found` is then set to the character.
using DisallowedScan = std::ptrdiff_t(const unsigned char* p, std::size_t n, int& lead,
                                      char32_t& found);

// The offset of the first "</" in the n bytes, n when there is none (a '<' ending them may yet be
// one).
using EndTagScan = std::size_t(const char* p, std::size_t n);

// The zip archive's CRC-32 of the n bytes continued from `crc` (0 to start), as zlib's crc32.
using Crc32 = std::uint32_t(std::uint32_t crc, const unsigned char* p, std::size_t n);

// Each routine's versions, plain first (see sheet/cpu.h).
std::span<const sheet::Version<Utf8Check>> utf8_check_versions();
std::span<const sheet::Version<Crc32>> crc32_versions();
std::span<const sheet::Version<EndTagScan>> end_tag_scan_versions();
std::span<const sheet::Version<DisallowedScan>> disallowed_scan_versions();

}  // namespace xlsx
