#include "reports/marked_copy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "checking/workbook_source.h"
#include "report_test_util.h"
#include "support/sheet_table.h"
#include "support/show_cell.h"
#include "support/test_files.h"
#include "support/xls_writer.h"
#ifndef _WIN32
#include "xlsxwriter_calls.h"
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::annotation_row;
using testsupport::CellSpec;
using testsupport::SheetTable;

class MarkedCopy : public reports_test::TempDir {
  protected:
    fs::path workbook() const { return dir() / u8"data_check.xls"; }
    fs::path copy() const { return dir() / u8"data" / u8"可疑标注.xlsx"; }

    void write(std::vector<std::vector<CellSpec>> rows) {
        rows.insert(rows.begin(), annotation_row("编号", "新闻", "标注", "类别"));
        testsupport::write_bytes(
            workbook(),
            testsupport::write_workbook({.sheets = {{"标注", {}, false, false, std::move(rows)}}}));
        fs::create_directories(dir() / u8"data");
    }

    reports::WriteOutcome write_copy(const checking::CheckResult& result,
                                     const reports::CheckSelections& selections = {}) {
        return reports::write_marked_copy(result, selections, workbook(), dir() / u8"data",
                                          [this](const fs::path& file) { opened.push_back(file); });
    }

    // Sheet `index` of the copy, read back with the product's own reader.
    SheetTable read_copy(std::size_t index = 0) {
        auto book = checking::open_workbook(copy());
        if (!book) ADD_FAILURE() << book.error().message;
        auto table = testsupport::read_sheet(**book, index);
        if (!table) ADD_FAILURE() << table.error().message;
        return *table;
    }

    std::vector<fs::path> opened;
};

std::vector<std::string> first_column(const SheetTable& table) {
    std::vector<std::string> column;
    for (std::size_t r = 0; r < table.row_count(); ++r) column.emplace_back(table.cell(r, 0).text);
    return column;
}

// A row of each kind of fault, and a sound one.
std::vector<std::vector<CellSpec>> rows_of_every_kind() {
    return {
        annotation_row(1, "甲公司推出新品", "甲公司##新品##正", "产品上市"),
        annotation_row(2, "乙公司推出新品", "丙公司##新品##正##无", "产品上市"),
        annotation_row(3, "丁公司推出新品", "丁公司##新品&&涨价##正##无", "产品上市"),
        annotation_row(4, "戊公司推出新品", "戊公司##新品##好##无", "产品上市"),
        annotation_row(5, "己公司(600001)推出新品", "己公司##新品##正##无", "产品上市"),
        annotation_row(6, "庚公司推出新品", "庚公司##新品", "产品上市"),
        annotation_row(7, "辛公司推出新品", "辛公司##新品##正##无", "产品上市"),
    };
}

TEST_F(MarkedCopy, FirstColumnNamesEachListedRowsKindInChinese) {
    write(rows_of_every_kind());
    const checking::CheckResult result = checking::check_workbook(workbook());
    ASSERT_FALSE(write_copy(result));
    EXPECT_EQ(first_column(read_copy()),
              (std::vector<std::string>{"检查结果", "标注格式", "公司名称", "标注实体", "异常标记",
                                        "股票代码", "未知错误", ""}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], copy());
    EXPECT_EQ(testsupport::entry_names(dir() / u8"data"),
              std::vector<std::string>{"可疑标注.xlsx"});
}

TEST_F(MarkedCopy, MarksOnlyTheSelectedLists) {
    write(rows_of_every_kind());
    const checking::CheckResult result = checking::check_workbook(workbook());
    struct Case {
        reports::CheckSelections selections;
        std::vector<std::string> column;
    };
    const std::vector<Case> cases = {
        {{false, false, false, false, false}, {"检查结果", "", "", "", "", "", "", ""}},
        {{true, false, false, false, true},
         {"检查结果", "标注格式", "", "", "", "", "未知错误", ""}},
        // The entity list holds the abnormal marks too.
        {{false, false, true, true, false},
         {"检查结果", "", "", "标注实体", "异常标记", "股票代码", "", ""}},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(write_copy(result, c.selections));
        EXPECT_EQ(first_column(read_copy()), c.column);
    }
}

TEST_F(MarkedCopy, CopiesEveryCellAsReadOneColumnToTheRight) {
    const std::string long_text(40000, 'x');
    std::vector<std::vector<CellSpec>> rows = {
        {42, 1.5, true, CellSpec::make_error(testsupport::kErrNA), "=1+2", "+1", "-1", "@A1"},
        {CellSpec::make_error(0x07), false, -0.25, {}, "  前后空格\t", "a\nb", "文字"},
    };
    write(rows);
    const checking::CheckResult result = checking::check_workbook(workbook());
    ASSERT_FALSE(write_copy(result, {false, false, false, false, false}));
    const SheetTable table = read_copy();
    auto original_book = checking::open_workbook(workbook());
    ASSERT_TRUE(original_book.ok());
    const auto original = testsupport::read_sheet(**original_book, 0);
    ASSERT_TRUE(original.ok());
    EXPECT_EQ(table.row_count(), original->row_count());
    EXPECT_EQ(table.width(), original->width() + 1);
    for (std::size_t r = 0; r < original->row_count(); ++r) {
        for (std::size_t c = 0; c < original->width(); ++c) {
            const sheet::Cell cell = original->cell(r, c);
            // An error value stands as its text: the copy holds no formula to give it.
            const std::string expected =
                cell.kind == sheet::CellKind::Error
                    ? "t:" + std::string(cell.code() == 7 ? "#DIV/0!" : "#N/A")
                    : testsupport::show(cell);
            EXPECT_EQ(testsupport::show(table.cell(r, c + 1)), expected) << r << "," << c;
        }
    }
}

TEST_F(MarkedCopy, TextTooLongForACellIsCutAndMarked) {
    // 20,000 characters of three bytes, then 20,000 of four (two UTF-16 units each).
    std::string text;
    for (int k = 0; k < 20000; ++k) text += "文";
    for (int k = 0; k < 20000; ++k) text += "\U00020000";
    write({annotation_row(1, text, "甲##乙##正##无", "产品上市")});
    ASSERT_FALSE(write_copy(checking::check_workbook(workbook())));
    const std::string cell(read_copy().cell(1, 4).text);
    const std::string mark = "……（已截断）";
    ASSERT_TRUE(cell.ends_with(mark));
    const std::string kept = cell.substr(0, cell.size() - mark.size());
    EXPECT_TRUE(text.starts_with(kept));
    // 20,000 units, then 6,380 characters of two, then the mark's seven: a cell's 32,767.
    EXPECT_EQ(kept.size(), 20000u * 3 + 6380u * 4);
}

TEST_F(MarkedCopy, StatisticsSheetHoldsTheCountTable) {
    write(rows_of_every_kind());
    const checking::CheckResult result = checking::check_workbook(workbook());
    ASSERT_FALSE(write_copy(result));
    const SheetTable table = read_copy(1);
    EXPECT_EQ(testsupport::show(table.cell(0, 0)), "t:标题");
    EXPECT_EQ(testsupport::show(table.cell(0, 5)), "t:共计");
    bool found = false;
    for (std::size_t r = 1; r < table.row_count(); ++r) {
        if (table.cell(r, 0).text != "产品上市") continue;
        found = true;
        // The sound row's 正, the abnormal mark's 异常, two in all.
        EXPECT_EQ(table.cell(r, 1).number, 1.0);
        EXPECT_EQ(table.cell(r, 4).number, 1.0);
        EXPECT_EQ(table.cell(r, 5).number, 2.0);
    }
    EXPECT_TRUE(found);
}

TEST_F(MarkedCopy, UnreadableWorkbookGivesACopyThatSaysSo) {
    fs::create_directories(dir() / u8"data");
    ASSERT_FALSE(write_copy(reports_test::unreadable_result()));
    EXPECT_EQ(first_column(read_copy()),
              (std::vector<std::string>{"检查结果", "打开失败，请检查data_check.xls是否存在"}));
}

TEST_F(MarkedCopy, WorkbookThatCannotBeReadAgainLeavesTheEarlierCopy) {
    write(rows_of_every_kind());
    const checking::CheckResult result = checking::check_workbook(workbook());
    ASSERT_FALSE(write_copy(result));
    const std::string earlier = reports_test::read_bytes(copy());
    testsupport::write_bytes(workbook(), {'n', 'o', 't'});
    const reports::WriteOutcome failed = write_copy(result);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->file, copy());
    EXPECT_EQ(reports_test::read_bytes(copy()), earlier);
    EXPECT_EQ(testsupport::entry_names(dir() / u8"data"),
              std::vector<std::string>{"可疑标注.xlsx"});
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(MarkedCopy, NameThatLeadsToTheWorkbookIsRefused) {
    // The workbook is an .xlsx that sits where the copy would go.
    write(rows_of_every_kind());
    const checking::CheckResult result = checking::check_workbook(workbook());
    ASSERT_FALSE(write_copy(result));
    if (!testsupport::symlinks_work(dir())) GTEST_SKIP() << "this system makes no links";
    fs::rename(copy(), dir() / u8"book.xlsx");
    fs::create_symlink(dir() / u8"book.xlsx", copy());
    const std::string before = reports_test::read_bytes(dir() / u8"book.xlsx");
    const reports::WriteOutcome failed =
        reports::write_marked_copy(checking::check_workbook(dir() / u8"book.xlsx"), {},
                                   dir() / u8"book.xlsx", dir() / u8"data", {});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, reports::Refusal::is_the_workbook);
    EXPECT_EQ(reports_test::read_bytes(dir() / u8"book.xlsx"), before);
    EXPECT_EQ(testsupport::entry_names(dir() / u8"data"),
              std::vector<std::string>{"可疑标注.xlsx"});
}

#ifndef _WIN32
// The writer is a shared library loaded at the first copy: one that is missing, or that lacks a
// call, is a failure that names it, never a call through an empty pointer.
TEST(MarkedCopyWriter, LibraryThatCannotServeIsNamed) {
    const struct {
        const char* library;
        const char* said;
    } cases[] = {
        {"libdatacheck-no-such-writer.so.0", "cannot load libdatacheck-no-such-writer.so.0"},
        {"libz.so.1", "libz.so.1 lacks lxw_strerror"},
    };
    for (const auto& c : cases) {
        reports::XlsxWriterCalls calls{};
        const std::optional<std::string> why = reports::load_xlsxwriter_from(c.library, calls);
        ASSERT_TRUE(why) << c.library;
        EXPECT_EQ(why->rfind(c.said, 0), 0u) << *why;
    }
}
#endif

TEST(FaultNote, SaysWhatIsWrongUnderTheListsHeading) {
    using namespace checking;
    struct Case {
        Finding::What what;
        std::string note;
    };
    const std::vector<Case> cases = {
        {FormatError{"甲##上市##正"},
         "标注格式错误:\n记录应有四个字段，这里只有三个：['甲', '上市', '正']"},
        {CompanyMissing{"甲公司"}, "公司名错误:\n公司名称“甲公司”不在新闻文本中"},
        {WordsMissing{"新产品&&涨价", "甲公司推出新产品"},
         "标注内容错误:\n标注实体不在新闻文本中：['涨价']"},
        {AbnormalMark{"好"}, "标注内容错误:\n情感标记“好”不是正、中、负之一"},
        {StockCodeFault{"无", StockProblem::code_in_text, "600001"},
         "股票代码错误:\n股票代码写作“无”，新闻文本中却有股票代码600001"},
        {StockCodeFault{"600002", StockProblem::not_found, ""},
         "股票代码错误:\n股票代码“600002”未在新闻文本中找到"},
        {StockCodeFault{"123", StockProblem::wrong_length, ""},
         "股票代码错误:\n股票代码“123”长度错误，应为四至六位数字"},
        {BrokenOff{"甲##乙"},
         "未知错误:\n这一行无法检查完：记录缺少所需的字段，或新闻文本不是文本"},
    };
    for (const Case& c : cases) EXPECT_EQ(reports::fault_note({2, "1", c.what}), c.note);
}

TEST(FaultNote, LongNoteShowsItsStart) {
    const std::string company(5000, 'x');
    const std::string note = reports::fault_note({2, "1", checking::CompanyMissing{company}});
    EXPECT_TRUE(note.ends_with("……"));
    EXPECT_LT(note.size(), 2100u);
}

}  // namespace
