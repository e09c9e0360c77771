/*
 * Runs check_workbook over small workbooks written for each test and compares the CheckResult it
 * returns. Rows go through the fixture's writer to a file, the check reads that file by its path,
 * and the test looks at sheet names, row count, finding lists and counts per title. The header row
 * is judged like the rows below it, so a test that writes kHeader also expects kHeaderBrokenOff in
 * the unknown list. Tests that need several sheets or a broken file build a WorkbookSpec or raw
 * bytes themselves.
 */
#include "checking/full_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "workbook_fixture.h"

namespace {

using checking::AbnormalMark;
using checking::BrokenOff;
using checking::CheckResult;
using checking::CompanyMissing;
using checking::Finding;
using checking::FormatError;
using checking::ListKind;
using checking::MarkCounts;
using checking::StockCodeFault;
using checking::WordsMissing;
using checking_test::kHeader;
using checking_test::row;
using checking_test::Row;
using testsupport::CellSpec;
using Lines = std::vector<std::string>;
using Findings = std::vector<Finding>;

// The fields are parted by ## in the order company, words, mark and code, and && parts the words.
// Its company, words and code all occur in kNews, so the two together make a sound row.
constexpr char kRecord[] = "甲公司##新产品&&上市##正##600001";
constexpr char kNews[] = "甲公司 (600001) 新产品 上市";

class CheckWorkbook : public checking_test::WorkbookDir {
  protected:
    CheckResult check(std::vector<Row> rows) {
        return checking::check_workbook(write_rows(std::move(rows)));
    }
};

// Gives the counts of the first entry whose title matches exactly. A missing title gives four
// nines, which no test here expects, so it fails the comparison instead of passing for a title
// with zero counts.
MarkCounts counts_of(const CheckResult& r, std::string_view title) {
    const auto it = std::find_if(r.title_counts.begin(), r.title_counts.end(),
                                 [&](const checking::TitleCounts& e) { return e.title == title; });
    return it == r.title_counts.end() ? MarkCounts{9, 9, 9, 9} : it->counts;
}

// Row 1, the header, is broken off: its record cell is "标注".
const Finding kHeaderBrokenOff{1, "ID", BrokenOff{"标注"}};

TEST_F(CheckWorkbook, HeaderRowAloneIsBrokenOff) {
    const CheckResult r = check({kHeader});
    ASSERT_TRUE(r.readable());
    EXPECT_EQ(r.sheets.all, Lines{"Sheet1"});
    EXPECT_EQ(r.sheets.target, 0u);
    EXPECT_EQ(r.rows, 1u);
    EXPECT_EQ(r.list(ListKind::format), Findings{});
    EXPECT_EQ(r.list(ListKind::company), Findings{});
    EXPECT_EQ(r.list(ListKind::entity), Findings{});
    EXPECT_EQ(r.list(ListKind::stock), Findings{});
    EXPECT_EQ(r.list(ListKind::unknown), Findings{kHeaderBrokenOff});
    // The 87 titles of the table are there in a fixed order with "----" last, even though no row
    // was counted. Titles met only in a workbook are added after them.
    ASSERT_EQ(r.title_counts.size(), 87u);
    EXPECT_EQ(r.title_counts.front().title, "产品上市");
    EXPECT_EQ(r.title_counts.back().title, "----");
    for (const auto& e : r.title_counts) EXPECT_EQ(e.counts, MarkCounts{}) << e.title;
}

// One row after the header, and the one finding it must give (in which list), or none.
struct RowCase {
    const char* name;
    Row row;
    std::optional<ListKind> list;  // none for a sound row
    std::string id;
    Finding::What what;
    std::vector<std::string_view> missing = {};  // of missing words, those the news text lacks
};

// Some cases meet two conditions and show which one wins. With two fields, a missing company goes
// before the broken record: "乙公司##上市" lands in the company list, "甲公司##上市" in the unknown one.
// Three fields give a format finding even under "----" or beside a news cell that holds a number,
// whereas one or four fields under "----" give nothing.
TEST_F(CheckWorkbook, EachRowGivesItsOneFinding) {
    using checking::StockProblem;
    // A code of five digits passes, while 123 and 1234567 have the wrong length although each
    // occurs in its news text. The code "无" is reported here because the text holds 600001, found
    // even without a closing parenthesis. A fifth field is ignored. A record cell that is not text
    // is judged by its cell text, so the number 600001 becomes the single field "600001.0".
    const std::vector<RowCase> cases = {
        {"sound", row(1, kNews, kRecord, "产品上市"), std::nullopt, "", {}},
        {"company missing", row(2, "乙公司(600001)新产品上市", kRecord, "产品上市"),
         ListKind::company, "2.0", CompanyMissing{"甲公司"}},
        {"company with a space never found", row(3, kNews, "甲 公司##上市##正##600001", "产品上市"),
         ListKind::company, "3.0", CompanyMissing{"甲 公司"}},
        {"entity word missing",
         row(4, kNews, "甲公司##新产品&&涨价##正##600001", "产品上市"),
         ListKind::entity,
         "4.0",
         WordsMissing{"新产品&&涨价", kNews},
         {"涨价"}},
        {"every missing word named",
         row(4, kNews, "甲公司##涨价&&新产品&&跌价&&##正##600001", "产品上市"),
         ListKind::entity,
         "4.0",
         WordsMissing{"涨价&&新产品&&跌价&&", kNews},
         {"涨价", "跌价"}},
        {"no code but one in the text",
         row(5, "甲公司(600001新产品上市", "甲公司##上市##正##无", "产品上市"), ListKind::stock,
         "5.0", StockCodeFault{"无", StockProblem::code_in_text, "600001"}},
        {"code not found", row(6, "甲公司(600001)上市", "甲公司##上市##正##600002", "产品上市"),
         ListKind::stock, "6.0", StockCodeFault{"600002", StockProblem::not_found, ""}},
        {"code too short", row(7, "甲公司123上市", "甲公司##上市##正##123", "产品上市"),
         ListKind::stock, "7.0", StockCodeFault{"123", StockProblem::wrong_length, ""}},
        {"code too long", row(8, "甲公司1234567上市", "甲公司##上市##正##1234567", "产品上市"),
         ListKind::stock, "8.0", StockCodeFault{"1234567", StockProblem::wrong_length, ""}},
        {"code of five",
         row(9, "甲公司12345上市", "甲公司##上市##正##12345", "产品上市"),
         std::nullopt,
         "",
         {}},
        {"three fields", row(10, kNews, "甲公司##上市##正", "----"), ListKind::format, "10.0",
         FormatError{"甲公司##上市##正"}},
        {"two fields", row(11, kNews, "甲公司##上市", "产品上市"), ListKind::unknown, "11.0",
         BrokenOff{"甲公司##上市"}},
        {"two fields, company missing", row(12, kNews, "乙公司##上市", "产品上市"),
         ListKind::company, "12.0", CompanyMissing{"乙公司"}},
        {"one field", row(13, kNews, "甲公司", "产品上市"), ListKind::unknown, "13.0",
         BrokenOff{"甲公司"}},
        {"abnormal mark", row(14, kNews, "甲公司##上市##好##600001", "产品上市"), ListKind::entity,
         "14.0", AbnormalMark{"好"}},
        {"empty mark", row(15, kNews, "甲公司##上市####600001", "产品上市"), ListKind::entity,
         "15.0", AbnormalMark{""}},
        {"five fields are four",
         row(16, kNews, "甲公司##上市##正##600001##多余", "产品上市"),
         std::nullopt,
         "",
         {}},
        {"news text a number", row(17, 600001, kRecord, "产品上市"), ListKind::unknown, "17.0",
         BrokenOff{kRecord}},
        {"news text a number, three fields", row(18, 600001, "甲##乙##正", "产品上市"),
         ListKind::format, "18.0", FormatError{"甲##乙##正"}},
        {"no category", row(19, "乙公司", kRecord, "----"), std::nullopt, "", {}},
        {"no category, one field", row(20, kNews, "", "----"), std::nullopt, "", {}},
        {"empty record", row(21, kNews, CellSpec::make_blank(), "产品上市"), ListKind::unknown,
         "21.0", BrokenOff{""}},
        {"record a number", row(22, kNews, 600001, "产品上市"), ListKind::unknown, "22.0",
         BrokenOff{"600001.0"}},
        {"record an error", row(23, kNews, CellSpec::make_error(testsupport::kErrNA), "产品上市"),
         ListKind::unknown, "23.0", BrokenOff{"42"}},
        {"record a boolean", row(24, kNews, true, "产品上市"), ListKind::unknown, "24.0",
         BrokenOff{"1"}},
        {"record a number, no category", row(25, kNews, 600001, "----"), std::nullopt, "", {}},
        {"text ID", row("A-26", "乙", kRecord, "产品上市"), ListKind::company, "A-26",
         CompanyMissing{"甲公司"}},
        {"line feed in the record", row(27, kNews, "甲公司\n##上市", "产品上市"), ListKind::company,
         "27.0", CompanyMissing{"甲公司\n"}},
        {"formula text in the record",
         row(28, kNews, CellSpec::make_formula_text("甲公司##上市##正##600001"), "产品上市"),
         std::nullopt,
         "",
         {}},
    };
    for (const RowCase& c : cases) {
        const CheckResult r = check({kHeader, c.row});
        ASSERT_TRUE(r.readable()) << c.name;
        EXPECT_EQ(r.rows, 2u) << c.name;
        for (const checking::ListInfo& list : checking::list_table()) {
            Findings expected =
                list.kind == ListKind::unknown ? Findings{kHeaderBrokenOff} : Findings{};
            // An unset optional equals no kind, so a sound row adds nothing here. In the unknown
            // list the finding of row 2 comes after the header's.
            if (list.kind == c.list) expected.push_back(Finding{2, c.id, c.what});
            EXPECT_EQ(r.list(list.kind), expected) << c.name << ", " << list.name;
        }
        // The words missing are found again from the news text the finding keeps.
        if (std::holds_alternative<WordsMissing>(c.what)) {
            ASSERT_EQ(r.list(ListKind::entity).size(), 1u) << c.name;
            const auto& words = std::get<WordsMissing>(r.list(ListKind::entity)[0].what);
            // For "涨价&&新产品&&跌价&&" the news text holds only "新产品", so "涨价" and "跌价" are named in
            // record order. The empty word after the last && is not reported.
            EXPECT_EQ(checking::missing_words(words), c.missing) << c.name;
        }
    }
}

// The four counts are for 正, 中, 负 and marks that are none of these, in that order. Titles are
// compared exactly, so "产品上市 " with its trailing space is counted apart from "产品上市".
TEST_F(CheckWorkbook, CountsSoundRowsPerTitle) {
    const CheckResult r = check({
        kHeader,
        row(1, kNews, kRecord, "产品上市"),
        row(2, kNews, "甲公司##上市##中##600001", "产品上市"),
        row(3, kNews, "甲公司##上市##负##600001", "产品上市"),
        row(4, kNews, "甲公司##上市##好##600001", "产品上市"),
        row(5, kNews, "甲公司##上市##正 ##600001", "产品上市"),
        row(6, kNews, "甲公司##上市##负##600001", "新类别"),
        row(7, kNews, "甲公司##上市##正##600001", "产品上市 "),
        row(8, kNews, "甲公司##上市##中##600001", "财务"),
        row(9, kNews, "甲公司##上市##负##600001", 5),
        row(10, kNews, "甲公司##上市##正##600001", "5.0"),
        row(11, kNews, "甲公司##上市##正##600001", CellSpec::make_blank()),
        row(12, kNews, "甲公司##上市##负##600001", "新类别"),
        // Rows that are listed are not counted.
        row(13, "乙", kRecord, "产品上市"),
        row(14, kNews, "甲公司##上市##正##600002", "产品上市"),
        row(15, kNews, "甲公司##上市##正", "产品上市"),
        row(16, kNews, "甲公司##上市##正##600001", "----"),
    });
    // The rows with IDs 4 and 5 have the marks "好" and "正 ", which give the last count of 2. Both
    // are put in the entity list and counted as well, unlike the rows with IDs 13 to 15, which are
    // listed and leave the counts alone.
    EXPECT_EQ(counts_of(r, "产品上市"), (MarkCounts{1, 1, 1, 2}));
    EXPECT_EQ(counts_of(r, "----"), MarkCounts{});
    EXPECT_EQ(r.list(ListKind::entity),
              (Findings{{5, "4.0", AbnormalMark{"好"}}, {6, "5.0", AbnormalMark{"正 "}}}));
    // Further titles in the order first counted; a number title is keyed by its cell text.
    ASSERT_EQ(r.title_counts.size(), 87u + 5u);
    // The number 5 in the row with ID 9 reads as "5.0" and shares an entry with the text "5.0" of
    // the next row, giving one 负 and one 正. "新类别" gets its second 负 from the row with ID 12
    // without changing place.
    const std::vector<std::pair<std::string, MarkCounts>> further = {
        {"新类别", {0, 0, 2, 0}}, {"产品上市 ", {1, 0, 0, 0}}, {"财务", {0, 1, 0, 0}},
        {"5.0", {1, 0, 1, 0}},    {"", {1, 0, 0, 0}},
    };
    for (std::size_t k = 0; k < further.size(); ++k) {
        EXPECT_EQ(r.title_counts[87 + k].title, further[k].first);
        EXPECT_EQ(r.title_counts[87 + k].counts, further[k].second) << further[k].first;
    }
}

TEST_F(CheckWorkbook, RowsListedInRowOrderEachWithItsOwnNumber) {
    const CheckResult r = check({
        kHeader,
        row(7, "乙", kRecord, "产品上市"),
        row(7, kNews, "甲公司##新产品&&涨价##正##600001", "产品上市"),
        row(7, "乙", kRecord, "产品上市"),
        row(7, kNews, "甲公司##上市##坏##600001", "产品上市"),
        {},  // an empty row: an empty record under an empty title
        row(12345, "乙", kRecord, "产品上市"),
    });
    EXPECT_EQ(r.list(ListKind::company), (Findings{{2, "7.0", CompanyMissing{"甲公司"}},
                                                   {4, "7.0", CompanyMissing{"甲公司"}},
                                                   {7, "12345.0", CompanyMissing{"甲公司"}}}));
    EXPECT_EQ(r.list(ListKind::entity), (Findings{{3, "7.0", WordsMissing{"新产品&&涨价", kNews}},
                                                  {5, "7.0", AbnormalMark{"坏"}}}));
    // The row without values still takes sheet row 6 and is judged as an empty record with an
    // empty ID. Skipping it would give the last row the number 6 instead of 7.
    EXPECT_EQ(r.list(ListKind::unknown), (Findings{kHeaderBrokenOff, {6, "", BrokenOff{""}}}));
    EXPECT_EQ(r.rows, 7u);
}

// The title column lies beyond the last one written. Its cells read as empty text, which is a
// title like any other and not the same as "----", so the sound row 2 is counted.
TEST_F(CheckWorkbook, SheetNarrowerThanSevenColumnsReadsAsEmptyCells) {
    // Columns A to E only: every title is empty text.
    const CheckResult r = check({
        {"ID", {}, {}, "新闻", "标注"},
        {1, {}, {}, kNews, kRecord},
        {2, {}, {}, kNews, "甲公司##上市##正"},
    });
    ASSERT_TRUE(r.readable());
    EXPECT_EQ(r.list(ListKind::format), (Findings{{3, "2.0", FormatError{"甲公司##上市##正"}}}));
    EXPECT_EQ(r.list(ListKind::unknown), Findings{kHeaderBrokenOff});
    ASSERT_EQ(r.title_counts.size(), 88u);
    EXPECT_EQ(r.title_counts.back().title, "");
    EXPECT_EQ(r.title_counts.back().counts, (MarkCounts{1, 0, 0, 0}));
}

TEST_F(CheckWorkbook, InformationLinesNameEverySheet) {
    testsupport::WorkbookSpec book;
    book.sheets = {
        {.name = "标注", .rows = {}},
        {.name = "图表", .kind = testsupport::SheetKind::Chart},
        {.name = "it's", .hidden = true, .rows = {{"x"}}},
    };
    const CheckResult r = checking::check_workbook(write_bytes(testsupport::write_workbook(book)));
    ASSERT_TRUE(r.readable());
    // An empty first sheet has no rows; a chart is no sheet.
    EXPECT_EQ(r.sheets.all, (Lines{"标注", "it's"}));
    EXPECT_EQ(r.rows, 0u);
    EXPECT_EQ(r.list(ListKind::unknown), Findings{});
    EXPECT_EQ(r.title_counts.size(), 87u);
}

TEST_F(CheckWorkbook, SheetIndexChoosesTheSheet) {
    testsupport::WorkbookSpec book;
    // Only the first sheet has a row, so an empty unknown list for index 1 shows that the second
    // sheet was read.
    book.sheets = {{.name = "一", .rows = {kHeader}}, {.name = "二", .rows = {}}};
    const auto file = write_bytes(testsupport::write_workbook(book));
    const CheckResult second = checking::check_workbook(file, 1);
    ASSERT_TRUE(second.readable());
    EXPECT_EQ(second.sheets.target, 1u);
    EXPECT_EQ(second.list(ListKind::unknown), Findings{});
    // Indexes start at 0, so 2 is one past the last of the two sheets. The check reports this
    // through reason and does not fall back to another sheet.
    const CheckResult third = checking::check_workbook(file, 2);
    ASSERT_FALSE(third.readable());
    EXPECT_EQ(third.reason->kind, sheet::ErrorKind::NoSuchSheet);
}

TEST_F(CheckWorkbook, UnreadableWorkbookGivesTheFailureForm) {
    const std::vector<std::uint8_t> zip = {'P', 'K', 3, 4, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    testsupport::WorkbookSpec charts_only;
    charts_only.sheets = {{.name = "图表", .kind = testsupport::SheetKind::Chart}};
    std::filesystem::create_directory(dir() / "folder.xls");
    const std::vector<std::filesystem::path> files = {
        dir() / "missing.xls",
        dir() / "folder.xls",
        write_bytes(zip, "zipped.xls"),
        write_bytes({}, "empty.xls"),
        write_bytes(testsupport::write_workbook(charts_only), "charts.xls"),
    };
    for (const auto& file : files) {
        const CheckResult r = checking::check_workbook(file);
        ASSERT_FALSE(r.readable()) << file;
        EXPECT_FALSE(r.reason->message.empty());
        EXPECT_TRUE(r.sheets.all.empty());
        EXPECT_EQ(r.rows, 0u);
        // An unreadable workbook has no title entries at all, while a readable sheet without rows
        // still brings the 87 of the table.
        EXPECT_TRUE(r.title_counts.empty());
    }
}

// The rows are judged in stretches side by side; however the sheet is cut, the lines keep row
// order and titles outside the table keep the order in which they were first counted.
TEST_F(CheckWorkbook, SameResultHoweverManyStretchesTheRowsAreJudgedIn) {
    std::vector<Row> rows = {kHeader};
    const std::vector<std::string> titles = {"产品上市", "新类别一", "利润公布", "新类别二",
                                             "----"};
    const std::vector<std::string> records = {kRecord,
                                              "甲公司##上市##正",
                                              "乙公司##新产品##正##600001",
                                              "甲公司##新产品&&涨价##负##600001",
                                              "甲公司##上市",
                                              "甲公司##新产品##好##600001",
                                              "甲公司##新产品##中##123"};
    // With 5 titles and 7 records, which share no factor, the multipliers 7 and 3 bring each pair
    // round once in 35 values of i. For i = 1 they give titles[2] and records[3].
    for (std::size_t i = 0; i < 400; ++i) {
        if (i % 37 == 5) {
            rows.push_back({});  // a row without values
            continue;
        }
        // The late title is used at i = 50, 147, 244 and 341, but only 147 has a record that is
        // counted, so it first counts in sheet row 149. "新类别二" first counts at i = 4 and "新类别一" at
        // i = 18, so the order to keep is not that of the titles vector.
        const std::string title = i % 97 == 50 ? "末尾新类别" : titles[(i * 7) % titles.size()];
        rows.push_back(
            row(static_cast<double>(1000 + i), kNews, records[(i * 3) % records.size()], title));
    }
    const auto path = write_rows(rows);
    // With one stretch there are no partial results to join, so this run is the yardstick for the
    // others.
    const CheckResult whole = checking::check_workbook(path, 0, 1);
    ASSERT_TRUE(whole.readable());
    ASSERT_GT(whole.list(ListKind::unknown).size(), 1u);
    // The header and 400 rows make 401, which none of the numbers from 2 to 7 divides evenly, so
    // the sheet cannot be cut into stretches of equal length.
    for (std::size_t parts = 2; parts <= 7; ++parts) {
        const CheckResult cut = checking::check_workbook(path, 0, parts);
        EXPECT_EQ(cut.sheets.all, whole.sheets.all) << parts;
        EXPECT_EQ(cut.rows, whole.rows) << parts;
        EXPECT_EQ(cut.lists, whole.lists) << parts;
        ASSERT_EQ(cut.title_counts.size(), whole.title_counts.size()) << parts;
        for (std::size_t i = 0; i < cut.title_counts.size(); ++i) {
            EXPECT_EQ(cut.title_counts[i].title, whole.title_counts[i].title) << parts;
            EXPECT_EQ(cut.title_counts[i].counts, whole.title_counts[i].counts) << parts;
        }
    }
}

TEST_F(CheckWorkbook, DefaultIsDataCheckXlsInTheWorkingDirectory) {
    write_rows({kHeader});
    // The working directory belongs to the whole process, so it is put back before the expectation
    // and later tests do not start in this one's directory.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir());
    const CheckResult r = checking::check_workbook();
    std::filesystem::current_path(previous);
    EXPECT_TRUE(r.readable());
}

}  // namespace
