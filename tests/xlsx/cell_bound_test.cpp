// One cell holds at most sheet::kMaxCellCharacters UTF-16 code units, however its text is
// written: whole, in CDATA sections and comments, in runs, escaped. One more refuses the workbook
// as too large, naming the cell, before the text grows any further.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sheet/cell.h"
#include "support/fan_out.h"
#include "xlsx_test_util.h"

namespace {

constexpr std::size_t kBound = sheet::kMaxCellCharacters;

std::string repeated(std::string_view unit, std::size_t count) {
    std::string s;
    s.reserve(unit.size() * count);
    for (std::size_t k = 0; k < count; ++k) s += unit;
    return s;
}

// The text in CDATA sections of 4,096 bytes, each followed by a comment.
std::string in_cdata_pieces(const std::string& text) {
    std::string xml;
    for (std::size_t at = 0; at < text.size(); at += 4096)
        xml += "<![CDATA[" + text.substr(at, 4096) + "]]><!-- -->";
    return xml;
}

std::string in_runs(const std::string& text) {
    std::string xml;
    for (std::size_t at = 0; at < text.size(); at += 4096)
        xml += "<r><rPr><b/></rPr><t>" + text.substr(at, 4096) + "</t></r>";
    return xml;
}

struct Form {
    const char* name;
    // `count` UTF-16 code units of text as the workbook's XML writes them, and the text read.
    std::function<std::string(std::size_t count)> xml;
    std::function<std::string(std::size_t count)> text;
    bool shared;  // in the shared strings (cell B2 t="s"), else in the sheet's cell B2
};

std::vector<Form> forms() {
    const auto a = [](std::size_t n) { return std::string(n, 'a'); };
    const auto han = [](std::size_t n) { return repeated("标", n); };
    // A character beyond the BMP counts two, as in Excel; an odd count ends in one "a".
    const auto astral = [](std::size_t n) {
        return repeated("😀", n / 2) + std::string(n % 2, 'a');
    };
    return {
        {"shared_whole", [=](std::size_t n) { return "<t>" + han(n) + "</t>"; }, han, true},
        {"shared_cdata_and_comments",
         [=](std::size_t n) { return "<t>" + in_cdata_pieces(a(n)) + "</t>"; }, a, true},
        {"shared_runs", [=](std::size_t n) { return in_runs(a(n)); }, a, true},
        {"shared_beyond_the_bmp", [=](std::size_t n) { return "<t>" + astral(n) + "</t>"; }, astral,
         true},
        {"shared_escaped", [=](std::size_t n) { return "<t>" + repeated("_x0041_", n) + "</t>"; },
         [](std::size_t n) { return std::string(n, 'A'); }, true},
        {"inline_cdata_and_comments",
         [=](std::size_t n) {
             return "<c r=\"B2\" t=\"inlineStr\"><is><t>" + in_cdata_pieces(a(n)) + "</t></is></c>";
         },
         a, false},
        {"inline_runs",
         [=](std::size_t n) {
             return "<c r=\"B2\" t=\"inlineStr\"><is>" + in_runs(a(n)) + "</is></c>";
         },
         a, false},
        {"formula_text_cdata",
         [=](std::size_t n) {
             return "<c r=\"B2\" t=\"str\"><f>A1</f><v>" + in_cdata_pieces(han(n)) + "</v></c>";
         },
         han, false},
        {"formula_text_escaped",
         [=](std::size_t n) {
             return "<c r=\"B2\" t=\"str\"><v>" + repeated("_x0041_", n) + "</v></c>";
         },
         [](std::size_t n) { return std::string(n, 'A'); }, false},
    };
}

xlsxtest::Grid read_form(const Form& form, std::size_t count) {
    const std::string row1 = R"(<row r="1"><c r="A1"><v>1</v></c></row>)";
    if (form.shared)
        return xlsxtest::read_rows(row1 + R"(<row r="2"><c r="B2" t="s"><v>0</v></c></row>)",
                                   {form.xml(count)});
    return xlsxtest::read_rows(row1 + "<row r=\"2\">" + form.xml(count) + "</row>");
}

TEST(CellBound, TheBoundReadsAndOneMoreIsTooLargeNamingTheCell) {
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        const xlsxtest::Grid at_bound = read_form(form, kBound);
        ASSERT_EQ(at_bound.size(), 2u);
        ASSERT_EQ(at_bound[1].size(), 2u);
        EXPECT_TRUE(at_bound[1][1] == "t:" + form.text(kBound));

        const xlsxtest::Grid past = read_form(form, kBound + 1);
        ASSERT_EQ(past.size(), 2u);
        ASSERT_EQ(past[1].size(), 1u);
        const std::string& error = past[1][0];
        EXPECT_NE(error.find("xl/worksheets/sheet1.xml: cell B2"), std::string::npos) << error;
        EXPECT_NE(error.find("more than 65,535 characters"), std::string::npos) << error;
        EXPECT_EQ(error.find("shared string") != std::string::npos, form.shared) << error;
    }
}

TEST(CellBound, PastTheBoundIsOfKindTooLarge) {
    auto wb = xlsx::XlsxWorkbook::from_bytes(
        testsupport::fan_out_xlsx("<t>" + std::string(kBound + 1, 'a') + "</t>", 2));
    ASSERT_TRUE(wb);
    auto rows = (*wb)->rows(0);
    ASSERT_TRUE(rows);
    while ((*rows)->next()) {
    }
    ASSERT_TRUE((*rows)->error());
    EXPECT_EQ((*rows)->error()->kind, sheet::ErrorKind::TooLarge);
    EXPECT_EQ((*rows)->error()->message,
              "xl/worksheets/sheet1.xml: cell E2 (shared string 0) holds more than 65,535 "
              "characters, more than a cell can hold");
}

// A shared string no cell shows refuses nothing: the table keeps it empty.
TEST(CellBound, ASharedStringTooLongThatNoCellShowsIsNoFault) {
    const xlsxtest::Grid grid = xlsxtest::read_rows(
        R"(<row r="1"><c r="A1" t="s"><v>1</v></c></row>)",
        {"<t>" + in_cdata_pieces(std::string(std::size_t{1} << 20, 'a')) + "</t>", "<t>短</t>"});
    EXPECT_EQ(grid, (xlsxtest::Grid{{"t:短"}}));
}

}  // namespace
