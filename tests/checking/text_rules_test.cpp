/*
 * Fixes the text that cell_text makes of each kind of cell and the quoted, bracketed form that
 * list_text makes of a list of strings. Cells other than numbers go through one loop, while
 * numbers and lists are parameter tables whose entries each run as a test of their own.
 */
#include "checking/text_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using sheet::Cell;

struct CellCase {
    Cell cell;
    std::string text;
};

TEST(CellText, EveryKindOfCell) {
    // Text passes through unchanged, line feed and spaces included. A boolean becomes 1 or 0 and
    // an error its code in decimal, so the result alone does not tell them from a text cell with
    // the same digits.
    const std::vector<CellCase> cases = {
        {Cell::make_text("600001"), "600001"},
        {Cell::make_text("含\n换行 和 空格"), "含\n换行 和 空格"},
        {Cell{}, ""},
        {Cell::make_boolean(true), "1"},
        {Cell::make_boolean(false), "0"},
        {Cell::make_error(42), "42"},
        {Cell::make_error(7), "7"},
    };
    for (const CellCase& c : cases) EXPECT_EQ(checking::cell_text(c.cell), c.text);
}

struct NumberTextCase {
    double value;
    std::string text;
};

class NumberText : public testing::TestWithParam<NumberTextCase> {};

// The digits are the fewest that read back as the same double. From 0.0001 up to just below 1e16
// they are laid out plainly with at least one decimal, so 600001 gives "600001.0". Outside that
// range an exponent with a sign and at least two digits is used: 0.00001 gives "1e-05" and 1e16
// gives "1e+16". Negative zero keeps its sign.
TEST_P(NumberText, ShortestRoundTripLaidOutByMagnitude) {
    EXPECT_EQ(checking::cell_text(Cell::make_number(GetParam().value)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberText,
    testing::Values(NumberTextCase{600001, "600001.0"}, NumberTextCase{12345, "12345.0"},
                    NumberTextCase{0, "0.0"}, NumberTextCase{-0.0, "-0.0"},
                    NumberTextCase{-3, "-3.0"}, NumberTextCase{1.5, "1.5"},
                    NumberTextCase{0.5, "0.5"}, NumberTextCase{123.25, "123.25"},
                    NumberTextCase{0.1, "0.1"}, NumberTextCase{0.0001, "0.0001"},
                    NumberTextCase{0.00012, "0.00012"}, NumberTextCase{0.00001, "1e-05"},
                    NumberTextCase{0.000015, "1.5e-05"}, NumberTextCase{-0.000015, "-1.5e-05"},
                    NumberTextCase{1e16, "1e+16"},
                    NumberTextCase{9999999999999998.0, "9999999999999998.0"},
                    NumberTextCase{1234567890123456.0, "1234567890123456.0"},
                    NumberTextCase{12345678901234567890.0, "1.2345678901234567e+19"},
                    NumberTextCase{1e100, "1e+100"},
                    NumberTextCase{1.7976931348623157e308, "1.7976931348623157e+308"},
                    NumberTextCase{5e-324, "5e-324"}, NumberTextCase{-2.5e-7, "-2.5e-07"},
                    // A date is its day count.
                    NumberTextCase{45000, "45000.0"}, NumberTextCase{45000.5, "45000.5"},
                    NumberTextCase{std::numeric_limits<double>::infinity(), "inf"},
                    NumberTextCase{-std::numeric_limits<double>::infinity(), "-inf"},
                    NumberTextCase{std::numeric_limits<double>::quiet_NaN(), "nan"}));

struct ListCase {
    std::vector<std::string> items;
    std::string text;
};

class ListText : public testing::TestWithParam<ListCase> {};

TEST_P(ListText, QuotesAndEscapes) {
    EXPECT_EQ(checking::list_text(GetParam().items), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListText,
    testing::Values(
        ListCase{{}, "[]"}, ListCase{{""}, "['']"},
        ListCase{{"甲公司", "新产品&&上市", "正"}, "['甲公司', '新产品&&上市', '正']"},
        ListCase{{"新产品", "上市"}, "['新产品', '上市']"},
        // Quote choice: double quotes only for a single quote without a double quote.
        ListCase{{"it's"}, "[\"it's\"]"}, ListCase{{"say \"hi\""}, "['say \"hi\"']"},
        ListCase{{"it's \"x\""}, "['it\\'s \"x\"']"}, ListCase{{"a\\b"}, "['a\\\\b']"},
        ListCase{{"a\tb", "c\nd", "e\rf"}, "['a\\tb', 'c\\nd', 'e\\rf']"},
        ListCase{{"\x01\x1f\x7f"}, "['\\x01\\x1f\\x7f']"},
        // Space characters other than U+0020: the ideographic space and the no-break space.
        ListCase{{"新\u3000产品 上市"}, "['新\\u3000产品 上市']"},
        ListCase{{"a\u00a0b"}, "['a\\xa0b']"},
        // Format (zero width space U+200B, BOM), line/paragraph separators, C1 control.
        ListCase{{"\u200b\ufeff\u2028\u2029\u0085"}, "['\\u200b\\ufeff\\u2028\\u2029\\x85']"},
        // Private use, unassigned (U+0378) and a private-use code point above U+FFFF.
        ListCase{{"\ue000\u0378\U000F0000"}, "['\\ue000\\u0378\\U000f0000']"},
        // Printable beyond the BMP and beyond ASCII stay as they are.
        ListCase{{"\U00020000😀é・、"}, "['\U00020000😀é・、']"},
        ListCase{{"600001", "123"}, "['600001', '123']"}));

TEST(ListText, LoneSurrogateIsEscaped) {
    // A lone surrogate in a cell's UTF-16 text arrives in its three-byte form.
    const std::vector<std::string> items = {std::string("a\xED\xA0\x80z")};
    // The bytes ED A0 80 carry the bits D, 20 and 0 in hex, which join to D800. That is no valid
    // character, so it is written as an escape, and the letters around it stay.
    EXPECT_EQ(checking::list_text(items), "['a\\ud800z']");
}

TEST(ListText, ViewAndStringOverloadsAgree) {
    // The second item has a single quote, so both overloads must also agree on switching to double
    // quotes.
    const std::vector<std::string_view> views = {"甲", "it's"};
    EXPECT_EQ(checking::list_text(views),
              checking::list_text(std::vector<std::string>{"甲", "it's"}));
}

}  // namespace
