/*
 * Checks how UTF-16LE, Latin-1 and legacy code page bytes become UTF-8, both in one call and piece
 * by piece. The piecewise tests follow one order: a Utf16Appender fed through utf16le() and
 * latin1() writes into a TextBuffer, finish() closes the text, and view() then gives the bytes to
 * compare. Lengths passed for UTF-16 count units, not bytes. Expected bytes are written out by
 * hand, except in the random test, where ICU supplies them.
 */
#include "text.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> le(std::initializer_list<std::uint16_t> units) {
    std::vector<std::uint8_t> out;
    for (auto u : units) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

struct Utf16Case {
    const char* name;
    std::vector<std::uint16_t> units;
    std::string utf8;
};

TEST(Utf16ToUtf8, ConvertsEveryRangeAndReplacesLoneSurrogates) {
    // D840 DC00 stands for 0x10000 + (0x40 << 10) + 0 = U+20000, hence F0 A0 80 80. A half without
    // its partner becomes one U+FFFD (EF BF BD) and the unit beside it is kept, so of two highs
    // and a low only the first high is replaced.
    const std::vector<Utf16Case> cases = {
        {"ascii", {'a', 'B', '1'}, "aB1"},
        {"two-byte", {0x00E9, 0x00A0}, "\xC3\xA9\xC2\xA0"},
        {"chinese", {0x7532, 0x516C, 0x53F8}, "甲公司"},
        {"ideographic space", {0x3000}, "\xE3\x80\x80"},
        {"pair", {0xD840, 0xDC00}, "\xF0\xA0\x80\x80"},
        {"lone high at end", {'x', 0xD840}, "x\xEF\xBF\xBD"},
        {"lone high before text", {0xD840, 'y'}, "\xEF\xBF\xBDy"},
        {"lone low", {0xDC00, 'z'}, "\xEF\xBF\xBDz"},
        {"two highs then low", {0xD840, 0xD840, 0xDC00}, "\xEF\xBF\xBD\xF0\xA0\x80\x80"},
        {"empty", {}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::uint16_t> u = c.units;
        std::vector<std::uint8_t> bytes;
        for (auto x : u) {
            bytes.push_back(static_cast<std::uint8_t>(x & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(x >> 8));
        }
        EXPECT_EQ(xls::utf16le_to_utf8(bytes.data(), u.size()), c.utf8) << c.name;
    }
}

TEST(Utf16ToUtf8, PairsASurrogateSplitAcrossPieces) {
    // A CONTINUE record may cut a string between the two halves of a pair.
    xls::TextBuffer arena;
    xls::Utf16Appender out(arena);
    const auto first = le({'a', 0xD840});
    const auto second = le({0xDC00, 'b'});
    out.utf16le(first.data(), 2);
    // The first piece ended on D840, which has no UTF-8 of its own, so the appender must have held
    // it until DC00 arrives here.
    out.utf16le(second.data(), 2);
    out.finish();
    EXPECT_EQ(std::string(arena.view(0, arena.size())),
              "a\xF0\xA0\x80\x80"
              "b");
}

TEST(Utf16ToUtf8, HighSurrogateFollowedByCompressedPieceIsReplaced) {
    xls::TextBuffer arena;
    xls::Utf16Appender out(arena);
    const auto first = le({0xD840});
    const std::uint8_t latin[] = {'c'};
    out.utf16le(first.data(), 1);
    // An 8-bit piece cannot bring a low surrogate, so the waiting D840 has to be settled as U+FFFD
    // before the c is written.
    out.latin1(latin, 1);
    out.finish();
    EXPECT_EQ(std::string(arena.view(0, arena.size())),
              "\xEF\xBF\xBD"
              "c");
}

TEST(Utf16ToUtf8, AgreesWithIcuOnRandomTextFedInPieces) {
    // Runs of one kind, mixtures, and Chinese text with a rare other character, so the eight-
    // and sixteen-unit blocks and the unit-by-unit path meet every boundary; ICU with U+FFFD
    // for lone surrogates is the reference.
    std::mt19937 rng(11);
    const std::uint16_t ranges[][2] = {{0x20, 0x7F},     {0x80, 0x7FF},    {0x4E00, 0x9FA5},
                                       {0xD800, 0xDBFF}, {0xDC00, 0xDFFF}, {0xE000, 0xFFFF}};
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint16_t> units(rng() % 120);
        const int mix = static_cast<int>(rng() % 5);  // 0: one range; 4: mostly Chinese
        const auto only = rng() % 6;
        for (auto& u : units) {
            // In mixes 1 to 3 a unit is Chinese with chance 5/8 + 3/8 * 1/6, about 69 in 100; in
            // mix 4 it is about 96 in 100.
            const auto r = mix == 0   ? only
                           : mix == 4 ? (rng() % 20 != 0 ? 2 : rng() % 6)
                                      : (rng() % 8 < 5 ? 2 : rng() % 6);
            u = static_cast<std::uint16_t>(ranges[r][0] +
                                           rng() % (ranges[r][1] - ranges[r][0] + 1));
        }
        // There are at most 119 units of at most three bytes each, 357 bytes, so the result fits.
        char expected[1024];
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(expected, sizeof expected, &length,
                           reinterpret_cast<const UChar*>(units.data()),
                           static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        std::vector<std::uint8_t> bytes;
        for (auto u : units) {
            bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        }
        xls::TextBuffer arena;
        xls::Utf16Appender out(arena);
        for (std::size_t at = 0; at < units.size();) {
            // A piece has 1 to 40 units and never more than are left; the lower bound of one keeps
            // the loop moving.
            const std::size_t piece = std::min<std::size_t>(units.size() - at, 1 + rng() % 40);
            out.utf16le(bytes.data() + 2 * at, piece);
            at += piece;
        }
        out.finish();
        ASSERT_EQ(std::string(arena.view(0, arena.size())), std::string(expected, length))
            << "round " << round;
    }
}

TEST(Latin1ToUtf8, MapsHighBytesToTheirCodePoints) {
    const std::uint8_t bytes[] = {'A', 0xE9, 0xA0, 0xFF};
    EXPECT_EQ(xls::latin1_to_utf8(bytes, 4), "A\xC3\xA9\xC2\xA0\xC3\xBF");
}

TEST(CodePageDecoder, DecodesLegacyCodePages) {
    struct Case {
        int code_page;
        std::vector<std::uint8_t> bytes;
        std::string utf8;
    };
    // Code pages 1252 and 32769 both make 0x80 the euro sign, where Latin-1 would give U+0080. In
    // 936 each of the three characters takes two bytes.
    const std::vector<Case> cases = {
        {936, {0xBC, 0xD7, 0xB9, 0xAB, 0xCB, 0xBE}, "甲公司"},
        {1252, {0x80, 0xE9}, "\xE2\x82\xAC\xC3\xA9"},  // euro sign, e acute
        {32769, {0x80}, "\xE2\x82\xAC"},
        {1251, {0xC0}, "\xD0\x90"},  // Cyrillic A
    };
    for (const auto& c : cases) {
        xls::CodePageDecoder decoder(c.code_page);
        EXPECT_EQ(decoder.decode(c.bytes.data(), c.bytes.size()), c.utf8) << c.code_page;
    }
}

TEST(TextArena, KeepsEarlierTextWhenGrowing) {
    xls::TextBuffer arena;
    for (int i = 0; i < 1000; ++i) {
        // The pointer is asked for again in every round, since the one from an earlier round need
        // not survive growth. The three bytes count towards size() through commit().
        char* p = arena.tail(3);
        p[0] = 'a';
        p[1] = 'b';
        p[2] = 'c';
        arena.commit(3);
    }
    ASSERT_EQ(arena.size(), 3000u);
    EXPECT_EQ(arena.view(2997, 3), "abc");
    EXPECT_EQ(arena.view(0, 6), "abcabc");
}

}  // namespace
