// How each kind of cell in a worksheet's XML becomes a cell of the reader: one case per rule,
// each a row or two of markup and the cells it must give.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "xlsx_test_util.h"

namespace {

using xlsxtest::Grid;
using xlsxtest::read_rows;

// Feeds small pieces of worksheet markup to the reader and compares the whole grid of cell texts
// that comes back. A CellCase pairs row markup, and the shared strings it refers to, with the
// expected grid; one parameterised test body sends each case through read_rows, so a new rule is a
// new table entry. Expected cells carry their kind as a prefix: t for text, n for number, b for
// boolean, e for error code, while a bare empty string is a blank cell. The date system belongs to
// the workbook and not to a row, so that test builds a book and goes through read_bytes.
struct CellCase {
    // Becomes the last part of the test's name through the lambda at the instantiation, so it must
    // be unique in the table and use only letters, digits and underscores.
    const char* name;
    std::string rows;
    // Inner markup of each shared string, not bare text, so a case can give runs or phonetic
    // guides. A cell of type s picks an entry by its zero-based position.
    std::vector<std::string> shared;
    // One inner list per row. Blank cells between others count, trailing ones don't: with A1 to F1
    // given, F1 having only a style, the wanted row ends at E1.
    Grid want;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
    // failure would show the struct as raw bytes.
    friend void PrintTo(const CellCase& c, std::ostream* out) { *out << c.name; }
};

class Cells : public testing::TestWithParam<CellCase> {};

TEST_P(Cells, ReadAs) {
    const CellCase& c = GetParam();
    // Comparing whole grids also checks the number of rows and the width of each, so a missing or
    // surplus cell fails as a wrong value does.
    EXPECT_EQ(read_rows(c.rows, c.shared), c.want);
}

// The order matters, as cells refer to these by index 0 to 3. Entry 2 has no text yet must read as
// an empty text cell, "t:", not as a blank one.
const std::vector<std::string> kShared = {
    "<t>plain</t>",
    // Runs are joined; the phonetic guide is not part of the value.
    "<r><rPr><b/></rPr><t>甲公司</t></r><r><t xml:space=\"preserve\"> ##正</t></r>"
    "<rPh sb=\"0\" eb=\"1\"><t>コウ</t></rPh>",
    "<t/>",
    "<t>  lead and trail\t</t>",
};

// Some wanted values are worked out. Dates: 1900-03-01 is 61, because the 1900 numbering counts a
// February 29 that year (31 + 29 + 1); noon adds 0.5, and 06:00 without a date is 6/24 = 0.25.
// Escapes are decoded in one pass: _x005F_ gives an underscore, and the x000D_ after it stays
// literal. The halves D840 and DC00 join into U+20000, while a lone D840 becomes U+FFFD, the bytes
// EF BF BD. An error without its own code, such as #SPILL!, reads as 15, the same as #VALUE!.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Cells,
    testing::Values(
        CellCase{"shared_strings",
                 R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
                 R"(<c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v> 3 </v></c></row>)",
                 kShared,
                 {{"t:plain", "t:甲公司 ##正", "t:", "t:  lead and trail\t"}}},
        CellCase{"inline_strings",
                 R"(<row r="1"><c r="A1" t="inlineStr"><is><t>inline 文字</t></is></c>)"
                 R"(<c r="B1" t="inlineStr"><is><r><t>a</t></r><r><rPr/><t>b</t></r>)"
                 R"(<rPh><t>x</t></rPh></is></c><c r="C1" t="inlineStr"><is><t/></is></c></row>)",
                 {},
                 {{"t:inline 文字", "t:ab", "t:"}}},
        CellCase{
            "formula_text_results",
            R"(<row r="1"><c r="A1" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>)"
            R"(<c r="B1" t="str"><f>""</f><v></v></c><c r="C1" t="str"><f>""</f><v/></c></row>)",
            {},
            {{"t:ab", "t:", "t:"}}},
        CellCase{
            "booleans",
            R"(<row r="1"><c r="A1" t="b"><v>1</v></c><c r="B1" t="b"><v>0</v></c>)"
            R"(<c r="C1" t="b"><v>true</v></c><c r="D1" t="b"><f>1>2</f><v>false</v></c></row>)",
            {},
            {{"b:1", "b:0", "b:1", "b:0"}}},
        CellCase{"errors_as_biff_codes",
                 R"(<row r="1"><c r="A1" t="e"><v>#NULL!</v></c><c r="B1" t="e"><v>#DIV/0!</v></c>)"
                 R"(<c r="C1" t="e"><v>#VALUE!</v></c><c r="D1" t="e"><v>#REF!</v></c>)"
                 R"(<c r="E1" t="e"><v>#NAME?</v></c><c r="F1" t="e"><v>#NUM!</v></c>)"
                 R"(<c r="G1" t="e"><f>NA()</f><v>#N/A</v></c></row>)"
                 // Newer errors have no code of their own in the binary format.
                 R"(<row r="2"><c r="A2" t="e"><v>#SPILL!</v></c></row>)",
                 {},
                 {{"e:0", "e:7", "e:15", "e:23", "e:29", "e:36", "e:42"}, {"e:15"}}},
        // Past the largest double a number reads as the largest, as Excel shows it; below the
        // smallest it reads as 0, also when negative; subnormal numbers stay as they are.
        CellCase{
            "numbers_past_the_range_of_a_double",
            R"(<row r="1"><c r="A1"><v>1e400</v></c><c r="B1"><v>-1E+400</v></c>)"
            R"(<c r="C1"><v>1.8e308</v></c><c r="D1"><v>1)" +
                std::string(400, '0') +
                R"(</v></c><c r="E1"><v>1e-400</v></c><c r="F1"><v>-1e-400</v></c>)"
                R"(<c r="G1"><v>0.)" +
                std::string(400, '0') +
                R"(5</v></c><c r="H1"><v>4.9e-324</v></c>)"
                R"(<c r="I1"><v>1.7976931348623157e308</v></c><c r="J1"><v>0e99999</v></c>)"
                R"(<c r="K1"><v> 1e400 </v></c><c r="L1"><v>+1e99999999999999999999</v></c></row>)",
            {},
            {{"n:1.7976931348623157e+308", "n:-1.7976931348623157e+308",
              "n:1.7976931348623157e+308", "n:1.7976931348623157e+308", "n:0", "n:0", "n:0",
              "n:4.9406564584124654e-324", "n:1.7976931348623157e+308", "n:0",
              "n:1.7976931348623157e+308", "n:1.7976931348623157e+308"}}},
        CellCase{"numbers_with_and_without_type",
                 R"(<row r="1"><c r="A1" t="n"><v>42</v></c><c r="B1"><v>-0.5</v></c>)"
                 R"(<c r="C1"><v>1E+20</v></c><c r="D1"><v>1.0000000000000001E-5</v></c>)"
                 R"(<c r="E1"><f>B1*2</f><v>-1</v></c></row>)",
                 {},
                 {{"n:42", "n:-0.5", "n:1e+20", "n:1.0000000000000001e-05", "n:-1"}}},
        // Gnumeric writes up to 21 significant digits; they must round to the nearest double.
        CellCase{
            "numbers_correctly_rounded",
            R"(<row r="1"><c r="A1"><v>0.10000000000000000555</v></c>)"
            R"(<c r="B1"><v>123456789012345678901</v></c><c r="C1"><v>2.2250738585072014E-308</v></c></row>)",
            {},
            {{"n:0.10000000000000001", "n:1.2345678901234568e+20", "n:2.2250738585072014e-308"}}},
        CellCase{
            "iso_dates_as_day_numbers",
            R"(<row r="1"><c r="A1" t="d"><v>2020-01-01T00:00:00</v></c>)"
            R"(<c r="B1" t="d"><v>2020-01-01T12:00:00Z</v></c><c r="C1" t="d"><v>1900-01-01</v></c>)"
            R"(<c r="D1" t="d"><v>1900-03-01</v></c><c r="E1" t="d"><v>06:00:00</v></c></row>)",
            {},
            {{"n:43831", "n:43831.5", "n:1", "n:61", "n:0.25"}}},
        CellCase{"cells_without_value_are_blank",
                 R"(<row r="1"><c r="A1" s="3"/><c r="B1" t="s"/><c r="C1"><v></v></c>)"
                 R"(<c r="D1" t="n"><f>X</f></c><c r="E1"><v>5</v></c><c r="F1" s="1"/></row>)",
                 {},
                 {{"", "", "", "", "n:5"}}},
        CellCase{
            "escapes_decoded",
            R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a_x000D__x000A_b</t></is></c>)"
            R"(<c r="B1" t="inlineStr"><is><t>_x005F_x000D_</t></is></c>)"
            R"(<c r="C1" t="inlineStr"><is><t>_xD840__xDC00_ _x00e9_ _xD840_ _x00G1_</t></is></c>)"
            R"(<c r="D1" t="str"><v>tab_x0009_</v></c><c r="E1" t="s"><v>0</v></c></row>)",
            {"<t>x_x0001_y</t>"},
            {{"t:a\r\nb", "t:_x000D_", "t:𠀀 é \xEF\xBF\xBD _x00G1_", "t:tab\t", "t:x\x01y"}}},
        CellCase{"xml_references_and_line_ends",
                 "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&lt;&amp;&gt;&quot;&apos;"
                 "&#x4E2D;&#25991;</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>a\r\nb\rc"
                 "</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t><![CDATA[<raw> & ]]>x</t>"
                 "</is></c></row>",
                 {},
                 {{"t:<&>\"'中文", "t:a\nb\nc", "t:<raw> & x"}}},
        // Gnumeric never writes xml:space="preserve"; the text is kept as written all the same.
        CellCase{"spaces_kept_with_or_without_preserve",
                 "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> a\t"
                 "</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t> a\t</t></is></c><c r=\"C1\" "
                 "t=\"inlineStr\"><is><t>\t</t></is></c><c r=\"D1\" t=\"str\"><v>  </v></c></row>",
                 {},
                 {{"t: a\t", "t: a\t", "t:\t", "t:  "}}},
        CellCase{"prefixed_element_names",
                 R"(<x:row xmlns:x="urn:any" r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>p</x:t>)"
                 R"(</x:is></x:c><x:c r="B1"><x:v>2</x:v></x:c></x:row>)",
                 {},
                 {{"t:p", "n:2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// With day 0 at 1904-01-01, the cell's date is day 1. Under the 1900 system the same date would be
// 1463, so ignoring the flag can't pass unnoticed.
TEST(CellsDate1904, DatesCountFrom1904) {
    testsupport::XlsxBook book{
        .sheets = {{.name = "S",
                    .rows = R"(<row r="1"><c r="A1" t="d"><v>1904-01-02</v></c></row>)"}},
        .date1904 = true};
    EXPECT_EQ(xlsxtest::read_bytes(testsupport::write_xlsx(book)), (Grid{{"n:1"}}));
}

}  // namespace
