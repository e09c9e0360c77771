// Workbooks written by LibreOffice, Gnumeric, openpyxl and libxlsxwriter (tests/fixtures/
// README.md says how each was made). They hold what real programs write and the test writer
// does not: rich-text runs at every change of script, pretty-printed XML, texts typed as
// errors, character references for every Chinese character, 21-digit numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/kept_inputs.h"
#include "support/sheet_table.h"
#include "xls/workbook.h"
#include "xlsx_test_util.h"

namespace {

using xlsxtest::Grid;

std::filesystem::path fixture(const char* name) {
    return std::filesystem::path(DATACHECK_FIXTURES_DIR) / name;
}

// The workbook, or a test failure (not a crash) when the fixture is missing or unread.
std::unique_ptr<xlsx::XlsxWorkbook> open_fixture(const char* name) {
    auto wb = xlsx::XlsxWorkbook::open(fixture(name));
    if (!wb) {
        ADD_FAILURE() << name << ": " << wb.error().message;
        return nullptr;
    }
    return std::move(wb).value();
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Column B of a kinds sheet, where column A names each case.
std::vector<std::string> column_b(const Grid& g) {
    std::vector<std::string> out;
    for (const auto& row : g) out.push_back(row.size() > 1 ? row[1] : "");
    return out;
}

// The sheet "远处" of each program's file: only G1048576, the last row of the format.
void expect_only_the_last_row(const xlsx::XlsxWorkbook& wb, std::size_t sheet) {
    const Grid far = xlsxtest::read_grid(wb, sheet);
    ASSERT_EQ(far.size(), 1048576u);
    EXPECT_EQ(far.back(), (std::vector<std::string>{"", "", "", "", "", "", "t:最后一行"}));
    EXPECT_TRUE(far[1048574].empty());
}

TEST(Fixtures, LibreOffice) {
    auto wb = open_fixture("libreoffice.xlsx");
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->sheet_names(), (std::vector<std::string>{"标注数据", "kinds", "远处"}));
    // Row 6 holds only formatted empty cells, so the sheet ends at row 5.
    EXPECT_EQ(xlsxtest::read_grid(*wb, 0),
              (Grid{{"t:ID", "", "", "t:新闻内容", "t:标注", "t:备注", "t:类别"},
                    {"n:20190001", "", "", "t:甲公司(600001)今日发布公告，新产品正式上市。",
                     "t:甲公司##新产品&&上市##正##600001", "", "t:产品上市"},
                    {"n:20190002", "", "", "t:乙股份(600002)净利润同比增长。\n第二段。",
                     "t:乙股份##净利润&&增长##负##600002", "t:重要：请复核此条标注", "t:利润公布"},
                    {"t:20190003", "", "", "t:丙集团\t(000003)\u3000收购丁公司。",
                     "t:丙集团##收购##中\u3000##000003", "t:  前后空格\t", "t:并购重组"},
                    {"n:20190004", "", "", "t:戊科技𠀀(300004)", "t:戊科技𠀀##𠀀##正##300004", "",
                     "t:----"}}));
    // Calc has no boolean or error constants: booleans are formatted numbers it writes as
    // t="b", errors come from formulas. It keeps 15 significant digits (the last three rows).
    EXPECT_EQ(column_b(xlsxtest::read_grid(*wb, 1)),
              (std::vector<std::string>{"n:42",
                                        "n:123.25",
                                        "n:-3",
                                        "n:-0.5",
                                        "n:1e+20",
                                        "n:1.0000000000000001e-05",
                                        "n:1234567890123",
                                        "n:0",
                                        "n:600001",
                                        "b:1",
                                        "b:0",
                                        "n:43831",
                                        "t:甲公司##新产品&&上市##正##600001",
                                        "t:600001",
                                        "n:5.25",
                                        "t:甲公司##正",
                                        "t:" + repeat("长文本", 120),
                                        "t:" + repeat("很长的公式结果", 700),
                                        "t:" + repeat("latin text ", 1000),
                                        "b:1",
                                        "b:0",
                                        "t:",
                                        "e:42",
                                        "e:7",
                                        "e:15",
                                        "e:23",
                                        "e:29",
                                        "e:36",
                                        "e:0",
                                        "n:0.29999999999999999",
                                        "n:0.33333333333333298",
                                        "n:123456789.123457"}));
    expect_only_the_last_row(*wb, 2);
}

TEST(Fixtures, Gnumeric) {
    auto wb = open_fixture("gnumeric.xlsx");
    ASSERT_TRUE(wb);
    // Gnumeric writes its chart sheet as a worksheet that holds a drawing and no cells.
    EXPECT_EQ(wb->sheet_names(), (std::vector<std::string>{"图表", "kinds", "远处"}));
    EXPECT_EQ(xlsxtest::read_grid(*wb, 0), Grid{});
    // Inline strings, no xml:space, and numbers with up to 21 digits, correctly rounded.
    EXPECT_EQ(column_b(xlsxtest::read_grid(*wb, 1)),
              (std::vector<std::string>{"n:42",
                                        "n:123.25",
                                        "n:0.30000000000000004",
                                        "n:0.33333333333333331",
                                        "n:1e+20",
                                        "n:1.0000000000000001e-05",
                                        "b:1",
                                        "b:0",
                                        "e:42",
                                        "e:7",
                                        "e:15",
                                        "e:23",
                                        "e:29",
                                        "e:36",
                                        "e:0",
                                        "n:43831",
                                        "t:甲公司##新产品&&上市##正##600001",
                                        "t:  前后空格\t",
                                        "n:5.25",
                                        "t:甲公司##正",
                                        "t:",
                                        "b:1",
                                        "e:7"}));
    expect_only_the_last_row(*wb, 2);
}

TEST(Fixtures, Openpyxl) {
    auto wb = open_fixture("openpyxl.xlsx");
    ASSERT_TRUE(wb);
    // The chartsheet comes first in the workbook and is not a sheet.
    EXPECT_EQ(wb->sheet_names(), (std::vector<std::string>{"kinds", "远处"}));
    EXPECT_EQ(xlsxtest::read_grid(*wb, 0),
              (Grid{{"t:integer", "n:42"},
                    {"t:fraction", "n:123.25"},
                    {"t:negative", "n:-3"},
                    // openpyxl writes 0.1 + 0.2 with 15 significant digits.
                    {"t:0.1+0.2", "n:0.29999999999999999"},
                    {"t:true", "b:1"},
                    {"t:false", "b:0"},
                    // openpyxl types a text that names an error as that error.
                    {"e:42", "e:42"},
                    {"e:7", "e:7"},
                    {"t:date 2020-01-01", "n:43831"},
                    {"t:date-time 2020-01-01 12:00", "n:43831.5"},
                    {"t:text", "t:甲公司##新产品&&上市##正##600001"},
                    {"t:spaces and TAB at both ends", "t:  前后空格\t"},
                    {"t:carriage return", "t:a\rb"},
                    {"t:formula without cached value"}}));
    expect_only_the_last_row(*wb, 1);
}

TEST(Fixtures, Libxlsxwriter) {
    // Shared strings (with a rich text of two runs) and, in constant-memory mode, inline
    // strings: the same values either way.
    for (const char* name : {"libxlsxwriter.xlsx", "libxlsxwriter_inline.xlsx"}) {
        SCOPED_TRACE(name);
        auto wb = open_fixture(name);
        ASSERT_TRUE(wb);
        EXPECT_EQ(wb->sheet_names(), (std::vector<std::string>{"kinds", "远处"}));
        EXPECT_EQ(xlsxtest::read_grid(*wb, 0),
                  (Grid{{"t:integer", "n:42"},
                        {"t:0.1+0.2", "n:0.29999999999999999"},
                        {"t:one third", "n:0.33333333333333331"},
                        {"t:true", "b:1"},
                        {"t:false", "b:0"},
                        {"t:date 2020-01-01", "n:43831"},
                        {"t:text", "t:甲公司##新产品&&上市##正##600001"},
                        {"t:spaces and TAB at both ends", "t:  前后空格\t"},
                        {"t:control character", "t:a\x01z"},
                        {"t:formula number", "n:5.25"},
                        {"t:formula text", "t:甲公司##正"},
                        {"t:blank with a format"},
                        {"t:rich text", "t:重要：请复核"}}));
        expect_only_the_last_row(*wb, 1);
    }
}

// A BIFF workbook under an .xlsx name is refused with the way out.
TEST(Fixtures, LegacyWorkbookRefused) {
    auto wb = xlsx::XlsxWorkbook::open(fixture("kinds_libreoffice.xls"));
    ASSERT_FALSE(wb);
    EXPECT_EQ(wb.error().kind, sheet::ErrorKind::OtherFormat);
    EXPECT_EQ(wb.error().message,
              "a legacy .xls workbook (BIFF) saved under an .xlsx name: rename it .xls");
}

// The sample workbook and a generated one, converted from .xls by LibreOffice: every sheet,
// row and cell reads the same from both files.
TEST(Fixtures, ConvertedWorkbooksReadAsTheirOriginals) {
    const std::pair<std::filesystem::path, const char*> pairs[] = {
        {std::filesystem::path(DATACHECK_FIXTURES_DIR) / "../../examples/data_check.xls",
         "data_check_libreoffice.xlsx"},
        {fixture("annotations_2000.xls"), "annotations_2000_libreoffice.xlsx"},
    };
    for (const auto& [xls_path, xlsx_name] : pairs) {
        SCOPED_TRACE(xlsx_name);
        auto old = xls::XlsWorkbook::open(xls_path);
        ASSERT_TRUE(old) << old.error().message;
        auto converted = open_fixture(xlsx_name);
        ASSERT_TRUE(converted);
        ASSERT_EQ(converted->sheet_names(), old->sheet_names());
        for (std::size_t s = 0; s < old->sheet_count(); ++s) {
            auto sheet = testsupport::read_sheet(*old, s);
            ASSERT_TRUE(sheet) << sheet.error().message;
            const Grid g = xlsxtest::read_grid(*converted, s);
            ASSERT_EQ(g.size(), sheet->row_count()) << "sheet " << s;
            for (std::size_t r = 0; r < g.size(); ++r) {
                std::vector<std::string> want;
                for (const sheet::Cell& c : sheet->row(r)) want.push_back(xlsxtest::show(c));
                while (!want.empty() && want.back().empty()) want.pop_back();
                ASSERT_EQ(g[r], want) << "sheet " << s << ", row " << r + 1;
            }
        }
    }
}

// Inputs that once crashed, misled or swamped the reader, each beside what it must read as.
TEST(Regressions, KeptInputsReadAsRecorded) {
    const auto kept = testsupport::kept_inputs(fixture("regressions"), ".xlsx");
    for (const auto& [file, expected] : kept) {
        auto wb = xlsx::XlsxWorkbook::open(file);
        const auto sheet = wb ? testsupport::read_sheet(**wb, 0)
                              : sheet::Result<testsupport::SheetTable>(wb.error());
        EXPECT_EQ(testsupport::reading_of(sheet, expected), expected) << file.filename();
        if (wb)
            for (std::size_t s = 0; s < (*wb)->sheet_names().size(); ++s)
                xlsxtest::read_grid(**wb, s);
    }
    EXPECT_GE(kept.size(), 1u);
}

}  // namespace
