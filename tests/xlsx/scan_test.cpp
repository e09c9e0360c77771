// The byte scans under the XML reader, every version this processor runs against the plain one,
// with the faults placed across the vector blocks' edges and the pieces' edges.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "scan.h"

namespace {

using namespace std::string_literals;

bool check_utf8(const sheet::Version<xlsx::Utf8Check>& v, const std::string& s) {
    return v.run(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Each sequence placed at every offset of 70 bytes of padding, so that it straddles every edge
// of 16- and 32-byte blocks and ends the text too.
TEST(Scan, Utf8EveryVersionAtEveryOffset) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"\xE4\xB8\xAD", true},       // 中
        {"\xC2\x80", true},           // U+0080
        {"\xDF\xBF", true},           // U+07FF
        {"\xE0\xA0\x80", true},       // U+0800
        {"\xED\x9F\xBF", true},       // U+D7FF, below the surrogates
        {"\xEE\x80\x80", true},       // U+E000, above them
        {"\xEF\xBF\xBF", true},       // U+FFFF (UTF-8 allows it; XML is checked apart)
        {"\xF0\x90\x80\x80", true},   // U+10000
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xC0\x80", false},          // overlong NUL
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x9F\xBF", false},      // overlong three bytes
        {"\xF0\x8F\xBF\xBF", false},  // overlong four bytes
        {"\xED\xA0\x80", false},      // a high surrogate
        {"\xED\xBF\xBF", false},      // a low surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xF5\x80\x80\x80", false},  // a lead byte no character uses
        {"\xFF", false},
        {"\x80", false},              // a continuation with no lead
        {"\xE4\xB8\xAD\xAD", false},  // one continuation too many
        {"\xE4\xB8", false},          // cut short (also at the very end)
        {"\xE4\x41\xAD", false},      // a lead followed by ASCII
        {"\xF0\x90\x80", false},      // four-byte lead, two continuations
        {"\xC2\xC2\x80", false},      // two leads
    };
    for (const std::string& pad : {std::string(70, 'a'), "\xE4\xB8\xAD"s + std::string(67, 'b')}) {
        for (const Case& c : cases) {
            for (std::size_t at = 0; at <= pad.size(); ++at) {
                if (pad[0] != 'a' && (at == 1 || at == 2)) continue;  // inside the 中 of the pad
                const std::string s = pad.substr(0, at) + c.bytes + pad.substr(at);
                const std::string end = pad.substr(0, at) + c.bytes;  // ends with the sequence
                for (const auto& v : sheet::runnable(xlsx::utf8_check_versions())) {
                    EXPECT_EQ(check_utf8(v, s), c.valid) << v.name << " at " << at;
                    EXPECT_EQ(check_utf8(v, end), c.valid) << v.name << " ending at " << at;
                }
            }
        }
    }
}

// Chinese text with one byte changed, at every place and to a spread of values: every version
// agrees with the plain one, whatever the change makes of the text.
TEST(Scan, Utf8VersionsAgreeOnDamagedText) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += i % 7 == 3 ? "ab"s : "\xE4\xB8\xAD"s;
    const auto versions = sheet::runnable(xlsx::utf8_check_versions());
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (const unsigned value : {0x00u, 0x41u, 0x80u, 0x9Fu, 0xA0u, 0xBFu, 0xC0u, 0xC2u, 0xE0u,
                                     0xEDu, 0xEFu, 0xF0u, 0xF4u, 0xF5u, 0xFFu}) {
            std::string s = text;
            s[at] = static_cast<char>(value);
            const bool want = check_utf8(versions.front(), s);
            for (const auto& v : versions)
                EXPECT_EQ(check_utf8(v, s), want) << v.name << " at " << at << " byte " << value;
        }
    }
}

// Every length around the folding's steps of 16 and 64 bytes, from every start state, continued
// across a cut as a part's pieces are: each version gives zlib's CRC.
TEST(Scan, Crc32EveryVersionAgreesWithZlib) {
    std::string data(700, '\0');
    std::uint32_t seed = 12345;
    for (char& c : data) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    const auto* b = reinterpret_cast<const unsigned char*>(data.data());
    for (std::size_t n = 0; n <= data.size(); n += n < 300 ? 1 : 37) {
        for (const std::uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
            const auto want = static_cast<std::uint32_t>(crc32_z(start, b, n));
            for (const auto& v : sheet::runnable(xlsx::crc32_versions())) {
                EXPECT_EQ(v.run(start, b, n), want) << v.name << " length " << n;
                const std::size_t cut = n / 3;
                EXPECT_EQ(v.run(v.run(start, b, cut), b + cut, n - cut), want)
                    << v.name << " length " << n << " cut at " << cut;
            }
        }
    }
}

// "</" placed at every offset of text holding lone '<' and '/' and cut at every length: each
// version finds the first, and none when only its '<' is left.
TEST(Scan, EndTagEveryVersionAtEveryOffset) {
    const std::string pad = "<sz val=\"10\"/><rFont val=\"a/b\"/>< /<x/>" + std::string(30, 'y');
    for (std::size_t at = 0; at <= pad.size(); ++at) {
        const std::string s = pad.substr(0, at) + "</rPr>" + pad.substr(at);
        for (std::size_t n = 0; n <= s.size(); ++n) {
            const std::size_t want = n >= at + 2 ? at : n;
            for (const auto& v : sheet::runnable(xlsx::end_tag_scan_versions()))
                EXPECT_EQ(v.run(s.data(), n), want) << v.name << " at " << at << " length " << n;
        }
    }
}

struct Found {
    std::optional<std::int64_t> at;  // offset in the whole text
    char32_t c = 0;
    bool operator==(const Found&) const = default;
};

// The text handed over in two pieces, cut at `cut`.
Found scan_in_two(const sheet::Version<xlsx::DisallowedScan>& v, const std::string& s,
                  std::size_t cut) {
    int lead = 0;
    Found f;
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const std::ptrdiff_t first = v.run(b, cut, lead, f.c);
    if (first != static_cast<std::ptrdiff_t>(cut)) {
        f.at = first;
        return f;
    }
    const std::ptrdiff_t second = v.run(b + cut, s.size() - cut, lead, f.c);
    if (second != static_cast<std::ptrdiff_t>(s.size() - cut))
        f.at = static_cast<std::int64_t>(cut) + second;
    return f;
}

// A character XML does not allow, placed among allowed text and cut into two pieces at every
// point: each version finds the first one, where it starts, also when its bytes are split.
TEST(Scan, DisallowedCharactersAcrossPiecesAndBlocks) {
    struct Case {
        std::string bytes;
        std::optional<std::size_t> at;  // of the first disallowed character in `bytes`
        char32_t c;
    };
    const Case cases[] = {
        {"\xEF\xBF\xBE", 0, 0xFFFE},
        {"\xEF\xBF\xBF", 0, 0xFFFF},
        {"\x00"s, 0, 0x00},
        {"\x01", 0, 0x01},
        {"\x1F", 0, 0x1F},
        {"\x7F\t\n\r", std::nullopt, 0},            // DEL and the allowed controls
        {"\xEF\xBF\xBD", std::nullopt, 0},          // U+FFFD
        {"\xEF\xBC\x8C", std::nullopt, 0},          // a full-width comma
        {"\xEF\x01", 1, 0x01},                      // EF, then a control character
        {"\xEF\xEF\xBF\xBE", 1, 0xFFFE},            // EF, then U+FFFE
        {"\xEF\xBF\x02", 2, 0x02},                  // EF BF, then a control character
        {"\xEF\xBF\xEF\xBF\xBF", 2, 0xFFFF},        // EF BF, then U+FFFF
        {"\xE4\xB8\xAD\x0B\xEF\xBF\xBE", 3, 0x0B},  // the first of two
    };
    const std::string pad = "<c r=\"A1\"><v>\xE4\xB8\xAD</v></c>\r\n\t<row>" + std::string(40, 'x');
    for (const Case& c : cases) {
        for (std::size_t at = 0; at <= 40; ++at) {
            const std::string s = pad.substr(0, at) + c.bytes + pad.substr(at);
            Found want;
            if (c.at) want = {static_cast<std::int64_t>(at + *c.at), c.c};
            for (std::size_t cut = 0; cut <= s.size(); ++cut)
                for (const auto& v : sheet::runnable(xlsx::disallowed_scan_versions()))
                    EXPECT_EQ(scan_in_two(v, s, cut), want)
                        << v.name << " case " << (&c - cases) << " at " << at << " cut " << cut;
        }
    }
}

}  // namespace
