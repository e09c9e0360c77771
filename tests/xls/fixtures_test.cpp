// Workbooks written by LibreOffice Calc and Gnumeric (tests/fixtures/README.md says how each
// was made and what it holds). They carry what real programs write and the test writer does
// not: formatting runs in shared strings, CONTINUE breaks where a program puts them, nested
// chart substreams, DIMENSIONS that disagree with the cells, BOOLERR of nine bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "reader_test_util.h"
#include "xls/workbook.h"

namespace {

using sheet::Cell;
using sheet::CellKind;
using xlstest::Grid;
using xlstest::show;

// Error codes as the workbook stores them.
constexpr int kNull = 0x00, kDiv0 = 0x07, kValue = 0x0F, kRef = 0x17, kName = 0x1D, kNum = 0x24,
              kNA = 0x2A;

std::filesystem::path fixture(const char* name) {
    return std::filesystem::path(DATACHECK_FIXTURES_DIR) / name;
}

// Opens a fixture, failing the test (not crashing it) when the file is missing or unread.
sheet::Result<xls::XlsWorkbook> open_fixture(const char* name) {
    const auto path = fixture(name);
    if (!std::filesystem::exists(path))
        return sheet::Error{sheet::ErrorKind::NotFound, "fixture missing: " + path.string()};
    return xls::XlsWorkbook::open(path);
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::vector<std::string> shown(const std::vector<Cell>& row) {
    std::vector<std::string> out;
    for (const Cell& c : row) out.push_back(show(c));
    return out;
}

// Numbers compare exactly: every one was typed in, none computed by the reader.
testing::AssertionResult same_cell(const Cell& got, const Cell& want) {
    if (got.kind == want.kind && got.number == want.number && got.text == want.text)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got " << show(got) << ", want " << show(want);
}

// ---------------------------------------------------------------------------------------------
// chinese_continue.xls: the product's layout, shared strings across eight CONTINUE records.

struct ExpectedCell {
    std::string kind;
    std::string value;
};

std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    }
    return out;
}

// The cells the generator gave Calc: "row TAB column TAB kind TAB value" per line.
std::map<std::pair<std::size_t, std::size_t>, ExpectedCell> cells_given_to_calc() {
    std::ifstream in(fixture("chinese_continue.cells.tsv"), std::ios::binary);
    std::map<std::pair<std::size_t, std::size_t>, ExpectedCell> cells;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string row, column, kind, value;
        std::getline(fields, row, '\t');
        std::getline(fields, column, '\t');
        std::getline(fields, kind, '\t');
        std::getline(fields, value);
        cells[{std::stoul(row), std::stoul(column)}] = {kind, unescape(value)};
    }
    return cells;
}

std::string show_expected(const ExpectedCell* e) {
    if (e == nullptr) return "";
    if (e->kind == "number") return show(Cell::make_number(std::stod(e->value)));
    return "t:" + e->value;
}

TEST(FixtureChineseContinue, EveryCellReadsAsCalcWasGivenIt) {
    const auto expected = cells_given_to_calc();
    ASSERT_EQ(expected.size(), 396u) << "chinese_continue.cells.tsv missing or cut short";
    auto wb = open_fixture("chinese_continue.xls");
    ASSERT_TRUE(wb) << wb.error().message;
    EXPECT_EQ(wb->biff_version(), 8);
    EXPECT_EQ(wb->sheet_names(), (std::vector<std::string>{"标注数据", "说明"}));
    auto sheet = testsupport::read_sheet(*wb, 0);
    ASSERT_TRUE(sheet) << sheet.error().message;
    EXPECT_EQ(sheet->row_count(), 61u);
    EXPECT_EQ(sheet->width(), 7u);

    std::vector<std::string> wrong;
    for (std::size_t r = 0; r < 61; ++r) {
        const std::vector<Cell> row = sheet->row(r);
        for (std::size_t c = 0; c < 7 && c < row.size(); ++c) {
            const auto it = expected.find({r, c});
            const std::string want = show_expected(it == expected.end() ? nullptr : &it->second);
            const std::string got = show(row[c]);
            if (got != want)
                wrong.push_back("row " + std::to_string(r) + " column " + std::to_string(c) +
                                ": got \"" + got.substr(0, 60) + "\", want \"" +
                                want.substr(0, 60) + "\"");
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size()
                               << " cells differ, first: " << (wrong.empty() ? "" : wrong.front());

    auto notes = testsupport::read_sheet(*wb, 1);
    ASSERT_TRUE(notes) << notes.error().message;
    EXPECT_TRUE(
        same_cell(notes->cell(0, 0), Cell::make_text("第一张表为标注数据，本表不参与检查。")));
}

TEST(FixtureChineseContinue, KeepsLineBreakTabIdeographicSpaceAndAstralCharacters) {
    auto wb = open_fixture("chinese_continue.xls");
    ASSERT_TRUE(wb) << wb.error().message;
    auto sheet = testsupport::read_sheet(*wb, 0);
    ASSERT_TRUE(sheet) << sheet.error().message;
    struct Case {
        std::size_t row, column;
        std::string holds;
    };
    const Case cases[] = {
        {3, 3, "生产\n线"},          // a line break typed inside the news text
        {4, 3, "集中竞\t价"},        // a tab
        {5, 3, "规定期限\u3000内"},  // an ideographic space
        {5, 4, "己银行##中标&&项目##中\u3000##无"},
        {6, 3, "\U00020000科技(600001)"},  // a surrogate pair in UTF-16
        {6, 4, "\U00020000科技##新产品&&上市##正##600001"},
        {2, 5, "重要：请复核此条标注"},  // bold on its first two characters: formatting runs
    };
    for (const Case& c : cases) {
        const Cell cell = sheet->cell(c.row, c.column);
        EXPECT_EQ(cell.kind, CellKind::Text) << c.row << "," << c.column;
        EXPECT_NE(std::string(cell.text).find(c.holds), std::string::npos)
            << c.row << "," << c.column << ": " << show(cell).substr(0, 80);
    }
}

// ---------------------------------------------------------------------------------------------
// kinds.xls (Gnumeric) and kinds_libreoffice.xls (Calc): column A names the case, B holds it.

struct Kind {
    const char* label;
    Cell value;
};

const std::string kTextRecord = "甲公司##新产品&&上市##正##600001";
const std::string kLongText = repeat("长文本", 120);              // one STRING record
const std::string kVeryLongText = repeat("很长的公式结果", 700);  // STRING and CONTINUE
const std::string kVeryLongLatin = repeat("latin text ", 1000);   // the same, 8-bit

// The numbers both kinds files start with.
const std::vector<Kind> kNumbers = {
    {"integer", Cell::make_number(42)},
    {"fraction", Cell::make_number(123.25)},
    {"negative", Cell::make_number(-3)},
    {"negative fraction", Cell::make_number(-0.5)},
    {"large", Cell::make_number(1e20)},
    {"small", Cell::make_number(1e-05)},
    {"beyond RK", Cell::make_number(1234567890123)},
    {"zero", Cell::make_number(0)},
    {"stock code", Cell::make_number(600001)},
};

// The file's sheet "kinds": a label in column A, the value in B; the rows after kNumbers.
void expect_kinds(const char* file, const std::vector<Kind>& rest) {
    SCOPED_TRACE(file);
    std::vector<Kind> kinds = kNumbers;
    kinds.insert(kinds.end(), rest.begin(), rest.end());
    auto wb = open_fixture(file);
    ASSERT_TRUE(wb) << wb.error().message;
    EXPECT_EQ(wb->sheet_names(), std::vector<std::string>{"kinds"});
    auto sheet = testsupport::read_sheet(*wb, 0);
    ASSERT_TRUE(sheet) << sheet.error().message;
    EXPECT_EQ(sheet->row_count(), kinds.size());
    EXPECT_EQ(sheet->width(), 2u);
    for (std::size_t r = 0; r < kinds.size(); ++r) {
        EXPECT_TRUE(same_cell(sheet->cell(r, 0), Cell::make_text(kinds[r].label))) << "row " << r;
        EXPECT_TRUE(same_cell(sheet->cell(r, 1), kinds[r].value)) << kinds[r].label;
    }
}

TEST(FixtureKinds, GnumericConstantsAndFormulaResults) {
    expect_kinds("kinds.xls",
                 {
                     {"true", Cell::make_boolean(true)},
                     {"false", Cell::make_boolean(false)},
                     {"#N/A", Cell::make_error(kNA)},
                     {"#DIV/0!", Cell::make_error(kDiv0)},
                     {"#VALUE!", Cell::make_error(kValue)},
                     {"#REF!", Cell::make_error(kRef)},
                     {"#NAME?", Cell::make_error(kName)},
                     {"#NUM!", Cell::make_error(kNum)},
                     {"#NULL!", Cell::make_error(kNull)},
                     {"date 2020-01-01", Cell::make_number(43831)},
                     {"text", Cell::make_text(kTextRecord)},
                     {"text of digits", Cell::make_text("600001")},
                     {"formula number", Cell::make_number(5.25)},
                     {"formula text", Cell::make_text("甲公司##正")},
                     {"formula long text", Cell::make_text(kLongText)},
                     {"formula true", Cell::make_boolean(true)},
                     {"formula false", Cell::make_boolean(false)},
                     {"formula error", Cell::make_error(kDiv0)},
                     {"formula empty text", Cell::make_text("")},  // an empty STRING record
                     {"formula #N/A", Cell::make_error(kNA)},
                 });
}

TEST(FixtureKinds, CalcValuesBooleanFormatsAndFormulaResults) {
    expect_kinds("kinds_libreoffice.xls",
                 {
                     {"true", Cell::make_boolean(true)},  // BOOLERR of nine bytes
                     {"false", Cell::make_boolean(false)},
                     {"date 2020-01-01", Cell::make_number(43831)},
                     {"text", Cell::make_text(kTextRecord)},
                     {"text of digits", Cell::make_text("600001")},
                     {"formula number", Cell::make_number(5.25)},
                     {"formula text", Cell::make_text("甲公司##正")},
                     {"formula long text", Cell::make_text(kLongText)},
                     {"formula very long text", Cell::make_text(kVeryLongText)},
                     {"formula very long latin", Cell::make_text(kVeryLongLatin)},
                     {"formula true", Cell::make_boolean(true)},
                     {"formula false", Cell::make_boolean(false)},
                     {"formula empty text", Cell::make_text("")},  // result type 3, no STRING
                     {"formula #N/A", Cell::make_error(kNA)},
                     {"formula #DIV/0!", Cell::make_error(kDiv0)},
                     {"formula #VALUE!", Cell::make_error(kValue)},
                     {"formula #REF!", Cell::make_error(kRef)},
                     {"formula #NAME?", Cell::make_error(kName)},
                     {"formula #NUM!", Cell::make_error(kNum)},
                     {"formula #NULL!", Cell::make_error(kNull)},
                 });
}

// Gnumeric fills a STRING record to 8224 bytes and goes on in a CONTINUE with the next byte of
// the string: no option byte, and in UTF-16 the break falls inside a character.
TEST(FixtureKinds, GnumericStringContinuedWithoutOptionByte) {
    auto wb = open_fixture("string_continue_without_option_byte.xls");
    ASSERT_TRUE(wb) << wb.error().message;
    auto sheet = testsupport::read_sheet(*wb, 0);
    ASSERT_TRUE(sheet) << sheet.error().message;
    EXPECT_TRUE(same_cell(sheet->cell(0, 1), Cell::make_text(kVeryLongText)));
    EXPECT_TRUE(same_cell(sheet->cell(1, 1), Cell::make_text(kVeryLongLatin)));
}

// ---------------------------------------------------------------------------------------------
// sheets.xls (Gnumeric): hidden sheets, a chart sheet, an embedded chart, far cells, blanks.

TEST(FixtureSheets, WorksheetsOnlyHiddenOnesIncluded) {
    auto wb = open_fixture("sheets.xls");
    ASSERT_TRUE(wb) << wb.error().message;
    // The chart sheet "图表" stands third in the workbook; it is no worksheet.
    EXPECT_EQ(wb->sheet_names(),
              (std::vector<std::string>{"第一页", "隐藏页", "远处", "空表", "深度隐藏"}));
    auto beyond = testsupport::read_sheet(*wb, 5);
    ASSERT_FALSE(beyond);
    EXPECT_FALSE(beyond.error().message.empty());

    auto hidden = testsupport::read_sheet(*wb, 1);
    ASSERT_TRUE(hidden) << hidden.error().message;
    EXPECT_EQ(xlstest::grid(*hidden), (Grid{{"t:隐藏的内容"}}));
    auto very_hidden = testsupport::read_sheet(*wb, 4);
    ASSERT_TRUE(very_hidden) << very_hidden.error().message;
    EXPECT_EQ(xlstest::grid(*very_hidden), (Grid{{"", ""}, {"", ""}, {"", "n:7"}}));
}

TEST(FixtureSheets, ExtentComesFromValueCellsNotDimensions) {
    auto wb = open_fixture("sheets.xls");
    ASSERT_TRUE(wb) << wb.error().message;
    struct Case {
        std::size_t sheet, rows, width;
        const char* why;
    };
    const Case cases[] = {
        {0, 4, 2, "DIMENSIONS says 15 x 12: an embedded chart and shaded BLANK cells"},
        {1, 1, 1, "one cell"},
        {2, 65536, 7, "one cell in G65536, the last row; DIMENSIONS starts at row 0"},
        {3, 0, 0, "no cells; DIMENSIONS says 1 x 1"},
        {4, 3, 2, "one cell in B3"},
    };
    for (const Case& c : cases) {
        auto sheet = testsupport::read_sheet(*wb, c.sheet);
        ASSERT_TRUE(sheet) << c.why << ": " << sheet.error().message;
        EXPECT_EQ(sheet->row_count(), c.rows) << c.why;
        EXPECT_EQ(sheet->width(), c.width) << c.why;
    }
}

TEST(FixtureSheets, CellsAroundAnEmbeddedChartAndInTheLastRow) {
    auto wb = open_fixture("sheets.xls");
    ASSERT_TRUE(wb) << wb.error().message;
    auto first = testsupport::read_sheet(*wb, 0);
    ASSERT_TRUE(first) << first.error().message;
    // The chart's own BOF..EOF substream lies inside this sheet's, after the cells.
    EXPECT_EQ(
        xlstest::grid(*first),
        (Grid{{"t:月份", "t:数量"}, {"t:一月", "n:12"}, {"t:二月", "n:7.5"}, {"t:三月", "n:30"}}));

    auto far = testsupport::read_sheet(*wb, 2);
    ASSERT_TRUE(far) << far.error().message;
    EXPECT_EQ(shown(far->row(65535)),
              (std::vector<std::string>{"", "", "", "", "", "", "t:最后一行"}));
    EXPECT_EQ(shown(far->row(0)), std::vector<std::string>(7, ""));
}

// ---------------------------------------------------------------------------------------------
// Excel 95 (BIFF7) workbooks: text as bytes in the workbook's code page.

TEST(FixtureBiff5, TextInCodePage936) {
    auto wb = open_fixture("biff5.xls");
    ASSERT_TRUE(wb) << wb.error().message;
    EXPECT_EQ(wb->biff_version(), 5);
    EXPECT_EQ(wb->sheet_names(), (std::vector<std::string>{"标注数据", "说明"}));
    auto sheet = testsupport::read_sheet(*wb, 0);
    ASSERT_TRUE(sheet) << sheet.error().message;
    EXPECT_EQ(xlstest::grid(*sheet),
              (Grid{{"t:ID", "", "", "t:新闻内容", "t:标注", "", "t:类别"},
                    {"n:20190001", "", "", "t:甲公司(600001)今日发布公告，新产品正式上市。",
                     "t:甲公司##新产品&&上市##正##600001", "", "t:产品上市"},
                    {"n:20190002", "", "",
                     "t:乙股份(600002)控股股东计划减持部分股份，敬请投资者注意风险。",
                     "t:乙股份##股东&&减持##负##600002", "", "t:股东减持"},
                    {"n:20190003", "", "", "t:丙集团\u3000发布澄清公告，café 一词见于原文。",
                     "t:丙集团##澄清公告##中##无", "", "t:澄清公告"}}));
}

TEST(FixtureBiff5, TextInCodePage1252) {
    auto wb = open_fixture("biff5_latin1.xls");
    ASSERT_TRUE(wb) << wb.error().message;
    EXPECT_EQ(wb->biff_version(), 5);
    EXPECT_EQ(wb->sheet_names(), (std::vector<std::string>{"Données", "Notes"}));
    auto sheet = testsupport::read_sheet(*wb, 0);
    ASSERT_TRUE(sheet) << sheet.error().message;
    // Bytes 0x80-0x9F are the euro sign, dashes and curly quotes in 1252, controls in Latin-1.
    EXPECT_EQ(xlstest::grid(*sheet), (Grid{{"t:ID", "t:Texte", "t:Montant"},
                                           {"n:1", "t:café naïve résumé", "n:12.5"},
                                           {"n:2", "t:Prix € 3 – ‘Größe’", "n:-7"}}));
}

// ---------------------------------------------------------------------------------------------
// The container as a writer that does not pad the file would leave it.

TEST(FixtureContainer, LastSectorCutShortReadsTheSame) {
    // Calc writes the directory last and Gnumeric the FAT; cutting the file in the middle of
    // that sector drops only unused directory entries or free FAT entries.
    for (const char* file : {"kinds_libreoffice.xls", "kinds.xls"}) {
        std::ifstream in(fixture(file), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_GT(bytes.size(), 4096u) << file;
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 256);
        auto whole = xls::XlsWorkbook::from_bytes(bytes);
        auto short_one = xls::XlsWorkbook::from_bytes(cut);
        ASSERT_TRUE(whole) << file << ": " << whole.error().message;
        ASSERT_TRUE(short_one) << file << ": " << short_one.error().message;
        EXPECT_EQ(xlstest::grid(*testsupport::read_sheet(*short_one, 0)),
                  xlstest::grid(*testsupport::read_sheet(*whole, 0)))
            << file;
    }
}

// ---------------------------------------------------------------------------------------------
// Files the reader refuses, with a reason and without a crash.

TEST(FixtureRefused, EncryptedWorkbookAndRenamedXlsx) {
    for (const char* file : {"encrypted.xls", "xlsx_renamed.xls"}) {
        ASSERT_TRUE(std::filesystem::exists(fixture(file))) << file;
        auto wb = xls::XlsWorkbook::open(fixture(file));
        ASSERT_FALSE(wb) << file << " opened";
        EXPECT_FALSE(wb.error().message.empty()) << file;
    }
}

}  // namespace
