#include "utf16.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/vector_versions.h"

namespace {

using Units = std::vector<std::uint16_t>;

// What one version made of a text: its UTF-8 and the high surrogate left waiting at the end.
struct Decoded {
    std::string utf8;
    std::uint16_t pending = 0;
    bool operator==(const Decoded&) const = default;
};

void PrintTo(const Decoded& d, std::ostream* os) {
    *os << testing::PrintToString(d.utf8) << " pending " << d.pending;
}

// Decodes `units` with one version, cut into pieces at `cuts` (ascending), as a string split over
// CONTINUE records comes. Each piece lies in a buffer of its exact size and is written into
// exactly the room the decoders ask for, so that the sanitizer sees a read or write past either.
Decoded decode(xls::Utf16Decode* run, const Units& units, const std::vector<std::size_t>& cuts) {
    Decoded out;
    std::size_t at = 0;
    const auto piece = [&](std::size_t end) {
        const std::size_t n = end - at;
        std::vector<std::uint8_t> bytes(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(units[at + i] & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(units[at + i] >> 8);
        }
        std::vector<char> room(xls::utf16_decode_room(n));
        const char* written = run(bytes.data(), n, room.data(), out.pending);
        out.utf8.append(room.data(), static_cast<std::size_t>(written - room.data()));
        at = end;
    };
    for (const std::size_t cut : cuts) piece(cut);
    piece(units.size());
    return out;
}

// ICU's UTF-8, lone surrogates as U+FFFD.
std::string icu_utf8(const Units& units) {
    std::string out(units.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                       reinterpret_cast<const UChar*>(units.data()),
                       static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Every version this processor runs gives the plain version's bytes, and the plain version,
// read whole with a waiting high surrogate replaced as finish() does, gives ICU's.
testing::AssertionResult versions_agree(const Units& units, const std::vector<std::size_t>& cuts) {
    const Decoded plain = decode(xls::utf16_decode_versions()[0].run, units, cuts);
    for (const auto& version : sheet::runnable(xls::utf16_decode_versions())) {
        const Decoded decoded = decode(version.run, units, cuts);
        if (decoded != plain)
            return testing::AssertionFailure()
                   << version.name << " gives " << testing::PrintToString(decoded)
                   << ", the plain version " << testing::PrintToString(plain);
    }
    const std::string expected = icu_utf8(units);
    if (cuts.empty() && plain.utf8 + (plain.pending != 0 ? "\xEF\xBF\xBD" : "") != expected)
        return testing::AssertionFailure()
               << "the plain version gives " << testing::PrintToString(plain) << ", ICU "
               << testing::PrintToString(expected);
    return testing::AssertionSuccess();
}

TEST(Utf16Versions, PlainFirstAndTheVectorVersionsBuiltOnX86) {
    testsupport::expect_plain_first_and_x86_versions(xls::utf16_decode_versions(), 3);
}

// A unit at each edge of the ranges the vector versions tell apart (one, two and three UTF-8
// bytes, the surrogates; alone, paired and mispaired) at every place of runs up to five blocks
// long, read whole and cut around it: the places where the blocks of eight and sixteen stop and
// hand over to the unit-by-unit loop.
TEST(Utf16Versions, AgreeAtEveryRangeEdgeAndBlockBoundary) {
    const std::vector<Units> specials = {
        {},       {0x0000},         {0x007F},         {0x0080},         {0x07FF},         {0x0800},
        {0xD7FF}, {0xD800},         {0xDBFF},         {0xDC00},         {0xDFFF},         {0xE000},
        {0xFFFF}, {0xD83D, 0xDE00}, {0xDBFF, 0xDFFF}, {0xDC00, 0xD800}, {0xD800, 0xD800},
    };
    // ASCII, two-byte, Chinese (the wide path) and three-byte outside it (the mixed blocks).
    const std::uint16_t backgrounds[] = {'a', 0x00E9, 0x4E2D, 0xE000};
    for (const std::uint16_t background : backgrounds) {
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                for (const Units& special : specials) {
                    Units units(length, background);
                    units.insert(units.begin() + static_cast<std::ptrdiff_t>(at), special.begin(),
                                 special.end());
                    for (std::size_t k = 0; k <= special.size() + 1; ++k) {
                        // First read whole, then cut before the special units, between and
                        // after them.
                        const std::vector<std::size_t> cuts =
                            k == 0 ? std::vector<std::size_t>{} : std::vector{at + k - 1};
                        ASSERT_TRUE(versions_agree(units, cuts))
                            << "background " << background << ", length " << length << ", at " << at
                            << ", " << special.size() << " special units, cut " << k;
                    }
                }
            }
        }
    }
}

// Chinese text with now and then a character of another range, a pair or a lone surrogate, read
// whole and in random pieces.
TEST(Utf16Versions, AgreeOnRandomChineseTextInPieces) {
    std::mt19937 rng(14);
    const auto in = [&](std::uint16_t low, std::uint16_t high) {
        return static_cast<std::uint16_t>(low + rng() % (high - low + 1u));
    };
    for (int round = 0; round < 3000; ++round) {
        Units units;
        const std::size_t length = rng() % 160;
        const unsigned rare = 1 + rng() % 40;  // about one character in `rare` is not Chinese
        while (units.size() < length) {
            if (rng() % rare != 0) {
                units.push_back(in(0x4E00, 0x9FA5));
                continue;
            }
            switch (rng() % 7) {
                case 0:
                    units.push_back(in(0x20, 0x7F));
                    break;
                case 1:
                    units.push_back(in(0x80, 0x7FF));
                    break;
                case 2:
                    units.push_back(in(0xE000, 0xFFFF));
                    break;
                case 3:
                    units.push_back(in(0xFF01, 0xFF5E));  // full-width punctuation
                    break;
                case 4:
                    units.push_back(in(0xD800, 0xDBFF));
                    units.push_back(in(0xDC00, 0xDFFF));
                    break;
                case 5:
                    units.push_back(in(0xD800, 0xDBFF));
                    break;
                default:
                    units.push_back(in(0xDC00, 0xDFFF));
                    break;
            }
        }
        std::vector<std::size_t> cuts(rng() % 4);
        for (auto& cut : cuts) cut = units.empty() ? 0 : rng() % units.size();
        std::sort(cuts.begin(), cuts.end());
        ASSERT_TRUE(versions_agree(units, {})) << "round " << round;
        ASSERT_TRUE(versions_agree(units, cuts)) << "round " << round << " in pieces";
    }
}

}  // namespace
