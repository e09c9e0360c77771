// The small text rules under the cells: references, UTF-8, dates and the escapes' corners.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sheet/format_error.h"
#include "text.h"
#include "xml_reader.h"

namespace {

// Runs tables of inputs through the xlsx text helpers and names the failing input in each message.
// The tests share no state. The first three compare a return value, with nullopt or false standing
// for refusal, while the last two read a string the helper fills, made fresh for each case. Only
// the character reference test expects refusal as a thrown FormatError.
TEST(Text, ParseColumn) {
    struct Case {
        const char* ref;
        std::optional<std::size_t> want;
    };
    // Columns count from zero: AA is 1*26+1, less one, so 26, and XFD is 24*676+6*26+4, less one,
    // so 16383. The row is checked although only the column comes back: 0 and 1048577 are refused.
    for (const Case& c :
         {Case{"A1", 0}, Case{"Z9", 25}, Case{"AA1", 26}, Case{"az10", 51},
          Case{"XFD1048576", 16383}, Case{"XFE1", std::nullopt}, Case{"A0", std::nullopt},
          Case{"A1048577", std::nullopt}, Case{"1A", std::nullopt}, Case{"A", std::nullopt},
          Case{"", std::nullopt}, Case{"AAAAA1", std::nullopt}, Case{"A1B", std::nullopt}})
        EXPECT_EQ(xlsx::parse_column(c.ref), c.want) << c.ref;
}

TEST(Text, ValidUtf8) {
    struct Case {
        std::string text;
        bool want;
    };
    // "abcdefgh" fills exactly eight bytes, so the cut sequence starts right after a full block of
    // ASCII.
    for (const Case& c : {Case{"plain ascii text, long enough for the 8-byte path", true},
                          Case{"中文 and 𠀀", true}, Case{"\xC0\x80", false},  // overlong NUL
                          Case{"\xED\xA0\x80", false},                         // a surrogate
                          Case{"\xF4\x90\x80\x80", false},                     // past U+10FFFF
                          Case{"abcdefgh\xE4\xB8", false},                     // cut short
                          Case{"\x80", false}})
        EXPECT_EQ(xlsx::valid_utf8(c.text), c.want) << c.text;
}

TEST(Text, IsoDates) {
    struct Case {
        const char* text;
        bool date1904;
        std::optional<double> want;
    };
    // Serial 60 is a 29 February that 1900 never had, accepted only with date1904 off. 18:00 adds
    // 0.75 of a day, and the +08:00 offset leaves the serial unshifted. Doubles are compared
    // exactly.
    for (const Case& c :
         {Case{"1900-02-28", false, 59.0}, Case{"1900-02-29", false, 60.0},
          Case{"1899-12-31", false, 0.0}, Case{"2020-02-29T18:00", false, 43890.75},
          Case{"2024-06-30T00:00:00.5+08:00", false, 45473 + 0.5 / 86400},
          Case{"1904-01-01", true, 0.0}, Case{"2019-02-29", false, std::nullopt},
          Case{"1900-02-29", true, std::nullopt}, Case{"2020-13-01", false, std::nullopt},
          Case{"2020-01-01 00:00", false, std::nullopt}, Case{"25:00:00", false, std::nullopt},
          Case{"", false, std::nullopt}})
        EXPECT_EQ(xlsx::iso_date_serial(c.text, c.date1904), c.want) << c.text;
}

TEST(Text, DecodeEscapes) {
    struct Case {
        const char* text;
        const char* want;
    };
    // Decoded output is not scanned again: _x005f_ gives an underscore and uses up its closing
    // one, so x0041_ follows as plain text. A lone surrogate becomes U+FFFD.
    for (const Case& c : {Case{"_x0041_", "A"}, Case{"_x0041", "_x0041"}, Case{"_x_", "_x_"},
                          Case{"__x0041__", "_A_"}, Case{"_xDC00_", "\xEF\xBF\xBD"},
                          Case{"_x005f_x0041_", "_x0041_"}}) {
        std::string out;
        xlsx::decode_escapes(c.text, out);
        EXPECT_EQ(out, c.want) << c.text;
    }
}

// Character references may carry any number of leading zeros; one to a character XML does not
// allow (a control character other than TAB, LF and CR, a surrogate, U+FFFE, U+FFFF) or past
// U+10FFFF is damage, as are references that are not ones.
TEST(Text, CharacterReferences) {
    struct Case {
        const char* raw;
        const char* want;  // nullptr: damage
    };
    // The twenty-digit number exceeds 64 bits, so a sum that wrapped round could land on an
    // allowed character.
    for (const Case& c : {
             Case{"&#x00000000041;", "A"},
             Case{"&#0000065;&#x0042;", "AB"},
             Case{"&#x4E2D;&#25991;", "中文"},
             Case{"&#X41;", nullptr},
             Case{"&#9;&#10;&#13;&#x7F;", "\t\n\r\x7F"},
             Case{"&#xFFFD;&#x10FFFF;", "\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
             Case{"&#0;", nullptr},
             Case{"&#x0000;", nullptr},
             Case{"&#1;", nullptr},
             Case{"&#x1F;", nullptr},
             Case{"&#xFFFE;", nullptr},
             Case{"&#xFFFF;", nullptr},
             Case{"&#xD800;", nullptr},
             Case{"&#x110000;", nullptr},
             Case{"&#x000000000110000;", nullptr},
             Case{"&#99999999999999999999;", nullptr},
             Case{"&#;", nullptr},
             Case{"&#x;", nullptr},
             Case{"&#12a;", nullptr},
             Case{"&#65", nullptr},
             Case{"a & b", nullptr},
             Case{"&nbsp;", nullptr},
             Case{"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
         }) {
        std::string out;
        try {
            xlsx::decode_xml_text(c.raw, false, out, "part");
            EXPECT_TRUE(c.want) << c.raw << " read as " << out;
            // A null want has already failed above; comparing a string with a null pointer would
            // be undefined.
            if (c.want) {
                EXPECT_EQ(out, c.want) << c.raw;
            }
        } catch (const sheet::FormatError& e) {
            // A throw is right only where want is null, and whatever out holds by then is not
            // compared.
            EXPECT_FALSE(c.want) << c.raw << ": " << e.what();
        }
    }
}

}  // namespace
