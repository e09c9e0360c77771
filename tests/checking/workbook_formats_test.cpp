// Which workbook the checks read, and that a workbook saved both ways gives the same results.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "checking/full_check.h"
#include "checking/query.h"
#include "checking/workbook_source.h"
#include "support/compound_file_writer.h"
#include "support/test_files.h"
#include "support/xls_writer.h"
#include "support/xlsx_writer.h"
#include "workbook_fixture.h"

namespace {

namespace fs = std::filesystem;

// All four selections are on, so the comparisons below do not leave a selected group out unseen.
constexpr checking::MarkSelections kAll{true, true, true, true};

// Takes char8_t because a path built from it reads the name as UTF-8 on every platform. The name
// may also step out of the fixtures directory, as ../../examples does further down.
fs::path fixture(const char8_t* name) {
    return fs::path(DATACHECK_FIXTURES_DIR) / name;
}

class WorkbookFormats : public testsupport::TempDirTest {};

// default_workbook gets a folder and answers with a path even when neither file is there: the
// "neither" case still expects the .xls name, so a later failure can name a file.
TEST_F(WorkbookFormats, DefaultIsTheXlsThenTheXlsx) {
    struct Case {
        const char* name;
        std::vector<const char8_t*> entries;
        const char8_t* chosen;
    };
    const std::vector<Case> cases = {
        {"neither", {}, u8"data_check.xls"},
        {"only .xls", {u8"data_check.xls"}, u8"data_check.xls"},
        {"only .xlsx", {u8"data_check.xlsx"}, u8"data_check.xlsx"},
        {"both", {u8"data_check.xls", u8"data_check.xlsx"}, u8"data_check.xls"},
    };
    for (const Case& c : cases) {
        // A folder for each case, so that the entries of an earlier case cannot decide a later
        // one.
        const fs::path folder = dir() / c.name;
        fs::create_directories(folder);
        // One byte is no workbook in either format, so the choice is seen to rest on the names and
        // not on the contents.
        for (const char8_t* entry : c.entries) testsupport::write_bytes(folder / entry, {1});
        EXPECT_EQ(checking::default_workbook(folder), folder / c.chosen) << c.name;
    }
    // Any entry of that name counts, a folder as well.
    fs::create_directories(dir() / "folder" / u8"data_check.xls");
    // The .xlsx beside it is a regular file, so the answer would change if a folder of the .xls
    // name were passed over.
    testsupport::write_bytes(dir() / "folder" / u8"data_check.xlsx", {1});
    EXPECT_EQ(checking::default_workbook(dir() / "folder"), dir() / "folder" / u8"data_check.xls");
}

// Each file holds the format that its extension denies. The reader must refuse it and say which
// format it found, not quietly read it as the other one; .XLSM in capitals expects the same answer
// as .xlsx.
TEST_F(WorkbookFormats, TheNameDecidesTheFormat) {
    const auto legacy = testsupport::write_workbook({.sheets = {{.name = "S", .rows = {{"x"}}}}});
    testsupport::write_bytes(dir() / u8"legacy.xlsx", legacy);
    testsupport::write_bytes(dir() / u8"legacy.XLSM", legacy);
    fs::copy_file(fixture(u8"data_check_libreoffice.xlsx"), dir() / u8"zipped.xls");
    struct Case {
        const char8_t* file;
        sheet::ErrorKind kind;
        const char* reason;
    };
    const Case cases[] = {
        {u8"legacy.xlsx", sheet::ErrorKind::OtherFormat, ".xls"},
        {u8"legacy.XLSM", sheet::ErrorKind::OtherFormat, ".xls"},
        {u8"zipped.xls", sheet::ErrorKind::OtherFormat,
         "a zipped XML workbook saved under an .xls name: rename it .xlsx"},
    };
    for (const Case& c : cases) {
        const checking::CheckResult r = checking::check_workbook(dir() / c.file);
        // ASSERT leaves the test here, so the reason is not dereferenced when there is none. The
        // cast is needed because C++20 deletes the stream output of char8_t text.
        ASSERT_FALSE(r.readable()) << reinterpret_cast<const char*>(c.file);
        EXPECT_EQ(r.reason->kind, c.kind) << r.reason->message;
        EXPECT_NE(r.reason->message.find(c.reason), std::string::npos) << r.reason->message;
    }
}

// Why a workbook could not be read travels with the failure form, from the one read that the
// check and the query make: what the front ends say is what the reader found.
TEST_F(WorkbookFormats, FailuresCarryTheReadersReason) {
    testsupport::WorkbookSpec book{.sheets = {{.name = "S", .rows = {{"a"}, {"b"}}}}};
    std::vector<std::uint8_t> cut = testsupport::write_workbook_stream(book);
    // A BIFF EOF record is a header of four bytes, two for the type and two for a length of zero,
    // so cutting four bytes takes the whole record and nothing before it.
    cut.resize(cut.size() - 4);  // the sheet's EOF record
    // The container is written around the shortened stream, so the compound file itself is whole
    // and the damage lies only in the sheet's records.
    testsupport::write_bytes(dir() / u8"cut.xls",
                             testsupport::write_compound_file({{"Workbook", cut}}));
    testsupport::write_bytes(dir() / u8"one_sheet.xls", testsupport::write_workbook(book));
    fs::create_directories(dir() / u8"folder.xls");
    struct Case {
        const char8_t* file;
        std::size_t sheet;
        sheet::ErrorKind kind;
        const char* reason;
    };
    // Sheets count from 0: one_sheet.xls has sheet 0 alone, so 1 is the first index past its end.
    // The other cases ask for sheet 0 and fail before an index could matter.
    const Case cases[] = {
        {u8"missing.xls", 0, sheet::ErrorKind::NotFound, "does not exist"},
        {u8"folder.xls", 0, sheet::ErrorKind::NotRegularFile, "directory"},
        {u8"cut.xls", 0, sheet::ErrorKind::Damaged, "EOF"},
        {u8"one_sheet.xls", 1, sheet::ErrorKind::NoSuchSheet, "no sheet 1"},
    };
    for (const Case& c : cases) {
        const checking::CheckResult r = checking::check_workbook(dir() / c.file, c.sheet);
        ASSERT_FALSE(r.readable()) << reinterpret_cast<const char*>(c.file);
        EXPECT_EQ(r.reason->kind, c.kind) << r.reason->message;
        EXPECT_NE(r.reason->message.find(c.reason), std::string::npos) << r.reason->message;
        // The same file and sheet through the query, which must give the same kind of error as the
        // check did.
        const checking::QueryResult q =
            checking::query_subcategory(kAll, "x", dir() / c.file, c.sheet);
        ASSERT_FALSE(q.readable());
        EXPECT_EQ(q.reason->kind, c.kind) << q.reason->message;
    }
}

// A text from the shared-string table carries its index there, the same in every cell that
// shows it, in both formats; a text stored in its cell carries none.
TEST_F(WorkbookFormats, SharedTextsCarryTheirTableIndex) {
    constexpr std::uint32_t kNone = sheet::Cell::kNotShared;
    // The table numbers the texts as they first appear: 甲 is 0, 乙 is 1 and 丙 is 2. Read row by row
    // the cells give 0, 1, none for the number 1, then 1, 0, 2.
    const testsupport::WorkbookSpec book{
        .sheets = {{.name = "S", .rows = {{"甲", "乙", 1}, {"乙", "甲", "丙"}}}}};
    // The same cells with each text stored in its own record, so that no shared-string table lies
    // behind them.
    testsupport::WorkbookSpec labels = book;
    labels.text = testsupport::TextRecord::Label;
    testsupport::write_bytes(dir() / u8"shared.xls", testsupport::write_workbook(book));
    testsupport::write_bytes(dir() / u8"shared.xlsx", testsupport::write_xlsx_table(book));
    testsupport::write_bytes(dir() / u8"labels.xls", testsupport::write_workbook(labels));
    testsupport::write_bytes(dir() / u8"inline.xlsx",
                             testsupport::write_xlsx({.sheets = {{.name = "S", .rows = R"(
        <row r="1"><c r="A1" t="inlineStr"><is><t>甲</t></is></c><c r="B1" t="str"><v>乙</v></c>
        <c r="C1"><v>1</v></c></row>)"}}}));
    // inline.xlsx lists three cells only, since its sheet has a single row: an inline string, a
    // string kept as a cell value and a number.
    const std::vector<std::pair<const char8_t*, std::vector<std::uint32_t>>> cases = {
        {u8"shared.xls", {0, 1, kNone, 1, 0, 2}},
        {u8"shared.xlsx", {0, 1, kNone, 1, 0, 2}},
        {u8"labels.xls", {kNone, kNone, kNone, kNone, kNone, kNone}},
        {u8"inline.xlsx", {kNone, kNone, kNone}},
    };
    for (const auto& [file, indices] : cases) {
        auto workbook = checking::open_workbook(dir() / file);
        ASSERT_TRUE(workbook) << workbook.error().message;
        auto rows = (*workbook)->rows(0);
        ASSERT_TRUE(rows);
        std::vector<std::uint32_t> seen;
        // next() gives null after the last row. The cells of all rows go into one flat list, so
        // the order of rows and cells is compared along with the indices.
        while (const sheet::Row* row = (*rows)->next())
            for (const sheet::Cell& cell : row->cells) seen.push_back(cell.shared);
        EXPECT_EQ(seen, indices) << reinterpret_cast<const char*>(file);
    }
}

// LibreOffice's .xlsx of a workbook holds the same values as the .xls it was made from (its
// numbers here are whole or have few digits), so every result is the same.
TEST(SavedBothWays, SameResultsFromTheXlsAndTheXlsx) {
    const std::pair<const char8_t*, const char8_t*> pairs[] = {
        {u8"../../examples/data_check.xls", u8"data_check_libreoffice.xlsx"},
        {u8"annotations_2000.xls", u8"annotations_2000_libreoffice.xlsx"},
    };
    for (const auto& [legacy, zipped] : pairs) {
        const checking::CheckResult a = checking::check_workbook(fixture(legacy));
        const checking::CheckResult b = checking::check_workbook(fixture(zipped));
        ASSERT_TRUE(a.readable()) << a.reason->message;
        ASSERT_TRUE(b.readable()) << b.reason->message;
        EXPECT_EQ(a.sheets.all, b.sheets.all);
        EXPECT_EQ(a.rows, b.rows);
        EXPECT_EQ(a.lists, b.lists);
        // Must be an ASSERT: the loop below indexes both vectors by the size of the first.
        ASSERT_EQ(a.title_counts.size(), b.title_counts.size());
        for (std::size_t i = 0; i < a.title_counts.size(); ++i) {
            EXPECT_EQ(a.title_counts[i].title, b.title_counts[i].title);
            EXPECT_EQ(a.title_counts[i].counts, b.title_counts[i].counts);
        }
        // Equal results would also come from two empty ones, so the check must have found
        // something: more than three rows in these three lists together.
        EXPECT_GT(a.list(checking::ListKind::format).size() +
                      a.list(checking::ListKind::entity).size() +
                      a.list(checking::ListKind::unknown).size(),
                  3u);
        for (const char* title : {"产品上市", "利润公布", "----", "新类别"}) {
            const checking::QueryResult qa =
                checking::query_subcategory(kAll, title, fixture(legacy));
            const checking::QueryResult qb =
                checking::query_subcategory(kAll, title, fixture(zipped));
            ASSERT_TRUE(qa.readable());
            ASSERT_TRUE(qb.readable());
            EXPECT_EQ(qa.findings, qb.findings);
        }
    }
}

}  // namespace
