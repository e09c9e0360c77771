/*
 * Runs the command line inside the test process by calling cli::run on string streams, then checks
 * the exit status, both streams and the files left behind. Cli::run collects these in an Outcome
 * and, unless a test passes the desktop's opener, records the files that would have been opened.
 * Tests work in a directory of their own, so relative names such as data_check.xls and the default
 * report directory data meet there, and a workbook must be written before the run that reads it.
 * CliMany lays out a tree of workbooks first, for runs over several at once.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "checking/workbook_source.h"
#include "desktop_opener.h"
#include "support/test_files.h"
#include "support/xls_writer.h"
#include "support/xlsx_writer.h"

#if defined(__unix__) && !defined(__APPLE__)
#include "support/fake_xdg_open.h"
#endif

namespace {

using testsupport::CellSpec;
using Row = std::vector<CellSpec>;

// An ID given as a number becomes a number cell, which the reports print with a decimal: 2 comes
// back as 2.0. An ID given as text, such as a header's, comes back as it is.
Row row(CellSpec id, CellSpec news, CellSpec record, CellSpec title) {
    return testsupport::annotation_row(std::move(id), std::move(news), std::move(record),
                                       std::move(title));
}

using testsupport::read_bytes;
using testsupport::utf8;

// What one run left to look at. opened is filled by the recording opener alone, so it stays empty
// when a test passes an opener of its own.
struct Outcome {
    int status;
    std::string out;
    std::string err;
    std::vector<std::filesystem::path> opened;
};

class Cli : public testsupport::WorkingDirTest {
  protected:
    // A workbook whose one title "产品上市" has a sound row, and rows for three error lists.
    void write_workbook(const std::filesystem::path& file, bool with_faults = true) {
        // The first row takes sheet row 1, so the row with ID n stands on sheet row n + 1. The
        // expected texts below show both numbers, for example ID 2.0 on row 3.
        std::vector<Row> rows = {
            row("ID", "新闻", "标注", "----"),
            row(1, "甲公司(600001)新产品上市", "甲公司##新产品&&上市##正##600001", "产品上市"),
        };
        if (with_faults) {
            // The company list: the record names 甲公司, and the news speaks of 乙公司 only.
            rows.push_back(row(2, "乙公司(600002)上市", "甲公司##上市##负##600002", "产品上市"));
            // The format list: three fields between the ## marks, where the sound record above has
            // four.
            rows.push_back(row(3, "甲公司", "甲公司##上市##正", "产品上市"));
            // The mark list: 好 is none of 正, 中 and 负. The entity, stock and unknown lists stay
            // empty in this workbook, and several tests below rely on that.
            rows.push_back(row(4, "甲公司上市", "甲公司##上市##好##无", "产品上市"));
        }
        write_rows(file, std::move(rows));
    }

    static void write_rows(const std::filesystem::path& file, std::vector<Row> rows) {
        testsupport::WorkbookSpec book;
        book.sheets.push_back({.name = "标注", .rows = std::move(rows)});
        // The format follows the name, as the program reads it.
        const std::vector<std::uint8_t> bytes = file.extension() == ".xlsx"
                                                    ? testsupport::write_xlsx_table(book)
                                                    : testsupport::write_workbook(book);
        // Binary, or Windows would turn each byte 0x0A of the workbook into two. The stream closes
        // at the end of this function, so the file is complete before a run opens it.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // With the desktop's opener given, or one that records what it is handed.
    Outcome run(std::vector<std::string> args, const cli::OpenerFactory& desktop = {}) {
        Outcome r;
        std::ostringstream out;
        std::ostringstream err;
        // A factory that ignores the stream it is offered and returns an opener that notes the
        // path and reports success. Both hold r by reference, so neither may outlive this call.
        const cli::OpenerFactory recorder = [&r](std::ostream&) {
            return [&r](const std::filesystem::path& file) {
                r.opened.push_back(file);
                return true;
            };
        };
        // GoogleTest allows one capture of standard output at a time, so each one must be ended by
        // GetCapturedStdout before run is called again.
        testing::internal::CaptureStdout();
        r.status = cli::run(args, out, err, desktop ? desktop : recorder);
        // Everything goes to the streams it is given; nothing past them to the process's own.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        r.out = out.str();
        r.err = err.str();
        return r;
    }
};

// One line on standard error, nothing else on standard output than `out`.
void expect_one_error_line(const Outcome& r, const std::string& context,
                           const std::string& out = "") {
    EXPECT_EQ(r.status, 2) << context;
    EXPECT_EQ(r.out, out) << context;
    EXPECT_TRUE(r.err.starts_with("datacheck-cli: ")) << context << ": " << r.err;
    EXPECT_TRUE(r.err.ends_with("\n")) << context;
    // The first line end is the last byte, so there is exactly one line. On an empty text both
    // sides would be the largest size_t value and compare equal, which is why the start and the
    // end are checked before.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << context << ": " << r.err;
}

// A request for help wins wherever it stands: after a command, or after a query's title. The usage
// text goes to standard output with status 0, not to standard error as a mistake would.
TEST_F(Cli, VersionAndHelp) {
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "datacheck-cli 1.0\n");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"check", "--help"}, {"query", "产品上市", "-h"}}) {
        const Outcome help = run(args);
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.starts_with("usage: datacheck-cli check")) << help.out;
        EXPECT_EQ(help.err, "");
    }
    // What a script relies on is said: how the table writes a name, and that the header row
    // does not fail the check.
    const std::string help = run({"--help"}).out;
    for (const char* said :
         {"%HH", "workbook_escaped", "no row listed past the header", "\"header\": true"})
        EXPECT_NE(help.find(said), std::string::npos) << said;
    // Neither the version nor the help may create the report directory.
    EXPECT_FALSE(std::filesystem::exists("data"));
}

// Each command line must be refused while its arguments are read. "format," fails for the empty
// name after its comma, and a good --lists does not make up for an empty one after it. Options
// that belong to another command are refused too, such as --positive for check.
TEST_F(Cli, UsageErrorsAreOneLineAndStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"verify"},
        {"check", "--bogus"},
        {"check", "extra"},
        {"check", "--workbook"},
        {"check", "--out"},
        {"check", "--sheet", "one"},
        {"check", "--sheet", "-1"},
        {"check", "--sheet="},
        {"check", "--lists", "format,typo"},
        {"check", "--lists", "format,"},
        // An empty variable in a script must not choose no list and so pass.
        {"check", "--lists="},
        {"check", "--lists"},
        {"check", "--lists", "format", "--lists="},
        {"check", "--positive"},
        {"stats", "--lists", "format"},
        {"stats", "--errors"},
        {"query"},
        {"query", "--positive"},
        {"query", "产品上市", "--bogus"},
        {"query", "产品上市", "另一个"},
        {"check", "--stdout", "--open"},
        {"check", "--stdout=yes"},
        {"check", "--format", "xml"},
        {"stats", "--format", "html"},  // the page is the check's
        {"query", "产品上市", "--format", "html"},
        {"stats", "--format", "xlsx"},
        {"query", "产品上市", "--format", "xlsx"},
        {"check", "--format", "xlsx", "--stdout"},
        {"check", "--recursive=yes"},
        {"check", "--workbook="},
        {"query", "--bogus"},  // an option-like TITLE comes after --
        {"--workbook", "x.xls", "check"},
    };
    for (const auto& args : cases) {
        // Joined with spaces to name the case when it fails, since the cases have no names.
        std::string context;
        for (const auto& a : args) context += a + " ";
        expect_one_error_line(run(args), context);
    }
    // There is no workbook here, and a run that got as far as reading one would still write its
    // failure report into data. The missing directory shows that the runs stopped earlier.
    EXPECT_FALSE(std::filesystem::exists("data"));
}

TEST_F(Cli, WordsAfterDoubleDashAreNoOptionsAndTheMessageSaysSo) {
    // A readable workbook is in place, so the arguments alone can make these runs fail.
    write_workbook(u8"data_check.xls");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The common end of the messages for query. It begins with "after --" because each case puts
    // it right behind the quoted argument.
    const std::string query_takes = "after --: query takes one TITLE, and options go before --";
    // Once -- is passed, each word counts as a plain argument. In query 产品上市 -- --stdout the title
    // is already taken, so --stdout is one too many; in query -- 产品上市 -- the second -- is itself
    // the surplus word.
    const std::vector<Case> cases = {
        {{"query", "--"}, "query needs a TITLE, and nothing follows --"},
        {{"query", "--positive", "--"}, "query needs a TITLE, and nothing follows --"},
        {{"query", "产品上市", "--", "--stdout"}, "unexpected argument '--stdout' " + query_takes},
        {{"query", "--", "--stdout", "--positive"},
         "unexpected argument '--positive' " + query_takes},
        {{"query", "--", "产品上市", "--"}, "unexpected argument '--' " + query_takes},
        {{"query", "-x", "--", "产品上市"}, "unexpected argument '产品上市' " + query_takes},
        {{"check", "--", "--help"},
         "unexpected argument '--help' after --: check takes no argument, and options go "
         "before --"},
        {{"stats", "--stdout", "--", "--workbook", "x.xls"},
         "unexpected argument '--workbook' after --: stats takes no argument, and options go "
         "before --"},
        {{"--", "check"}, "the command (check, stats or query) comes first, not '--'"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        // The whole text is compared, so a second line or a changed hint fails as well.
        EXPECT_EQ(r.err, "datacheck-cli: " + c.message + " (see datacheck-cli --help)\n");
    }
    EXPECT_FALSE(std::filesystem::exists("data"));
}

// For check, status 1 means that a chosen list has a row, and 0 that none has. The status follows
// the lists asked for and not the whole workbook, and the report is written in both cases.
TEST_F(Cli, CheckStatusSaysWhetherRowsWereListed) {
    write_workbook(u8"data_check.xls");
    write_workbook(u8"clean.xls", false);
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The faulty workbook has rows in the format, company and mark lists. So stock gives 0,
    // company gives 1, and unknown,format gives 1 for its format row alone.
    const std::vector<Case> cases = {
        {{"check"}, 1},
        {{"check", "--workbook", "clean.xls"}, 0},
        {{"check", "--lists", "stock"}, 0},  // the faults are in other lists
        {{"check", "--lists", "company"}, 1},
        {{"check", "--lists", "unknown,format"}, 1},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.err, "") << c.args.back();
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(u8"data") / u8"可疑标注.txt"));
    }
}

TEST_F(Cli, TheHeaderRowIsListedButPassesTheCheck) {
    // A real header: its title is no "----" and its record no record, so the check lists it as
    // a row it could not take through.
    const Row header = row("编号", "新闻", "标注", "类别");
    write_rows(u8"clean.xls", {header, row(1, "甲公司(600001)新产品上市",
                                           "甲公司##新产品&&上市##正##600001", "产品上市")});
    // The same header with a row whose company is not in the news, so that status 1 comes from
    // that row and not from the header.
    write_rows(u8"faulty.xls",
               {header, row(2, "乙公司(600002)上市", "甲公司##上市##负##600002", "产品上市")});
    // The fields are the position in the list, the header's ID cell, the sheet row and the
    // header's record cell as it stands.
    const std::string header_line = "1 \t 数据库编号:\t编号\t表格行数:1\t标注\r\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string listed;  // in the report or the document
    };
    const std::vector<Case> cases = {
        {{"check", "--workbook", "clean.xls", "--stdout"}, 0, header_line},
        {{"check", "--workbook", "faulty.xls", "--stdout"}, 1, header_line},
        {{"check", "--workbook", "clean.xls", "--stdout", "--format", "json"},
         0,
         "\"row\": 1,\n        \"header\": true,\n        \"id\": \"编号\""},
        {{"query", "类别", "--errors", "--workbook", "clean.xls", "--stdout", "--format", "json"},
         0,
         "\"row\": 1,\n      \"header\": true,"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[2] << r.err;
        EXPECT_NE(r.out.find(c.listed), std::string::npos) << r.out;
        // Looks for a second "header" after the first, as only one row may carry the flag. In a
        // text report the first search finds nothing and gives npos; adding 1 wraps it to 0, and
        // the whole text is searched again with the same result.
        EXPECT_EQ(r.out.find("\"header\"", r.out.find("\"header\"") + 1), std::string::npos);
    }
    // Many workbooks: the header is no finding in the counts.
    const Outcome many = run({"check", "--workbook", "clean.xls", "--workbook", "faulty.xls"});
    EXPECT_EQ(many.status, 1);
    // The header counts among the rows, so both files have 2. It appears in none of the list
    // columns, and the 1 under company is the faulty row.
    EXPECT_EQ(many.out,
              "workbook\trows\tformat\tcompany\tentity\tmark\tstock\tunknown\treadable\n"
              "clean.xls\t2\t0\t0\t0\t0\t0\t0\tyes\n"
              "faulty.xls\t2\t0\t1\t0\t0\t0\t0\tyes\n");
}

// Runs each command twice, once into the default directory and once with --stdout. Reports use
// \r\n, so a translation of line ends on either way would show here.
TEST_F(Cli, StdoutBytesEqualTheFileBytes) {
    write_workbook(u8"data_check.xls");
    struct Case {
        std::vector<std::string> args;
        const char8_t* file;
    };
    const std::vector<Case> cases = {
        {{"check"}, u8"可疑标注.txt"},
        {{"check", "--lists", "entity,format"}, u8"可疑标注.txt"},
        {{"stats"}, u8"数据现况.txt"},
        {{"query", "产品上市", "--positive", "--errors"}, u8"查询结果.txt"},
        {{"query", "----", "--neutral"}, u8"查询结果.txt"},
    };
    for (const Case& c : cases) {
        const Outcome to_file = run(c.args);
        std::vector<std::string> args = c.args;
        args.push_back("--stdout");
        const Outcome to_stdout = run(args);
        EXPECT_EQ(to_stdout.status, to_file.status);
        const std::string file_bytes = read_bytes(std::filesystem::path(u8"data") / c.file);
        // Two empty outputs would compare equal, so the report must hold something first.
        EXPECT_FALSE(file_bytes.empty());
        EXPECT_EQ(to_stdout.out, file_bytes) << c.args.front();
    }
}

TEST_F(Cli, ListsAreWrittenInTheirFixedOrderWhateverOrderTheyAreNamed) {
    write_workbook(u8"data_check.xls");
    const Outcome a = run({"check", "--stdout", "--lists", "unknown,entity,format"});
    // entity is named twice and the order differs from the first call, yet the output must be the
    // same: the names choose lists, and neither order nor repetition carries through.
    const Outcome b = run({"check", "--stdout", "--lists=format,entity,unknown,entity"});
    EXPECT_EQ(a.out, b.out);
    const auto format = a.out.find("标注格式错误:");
    const auto entity = a.out.find("标注内容错误:");
    const auto unknown = a.out.find("未知错误:");
    EXPECT_LT(format, entity);
    EXPECT_LT(entity, unknown);
    // npos is the largest value, so the comparisons above already fail when the format or entity
    // heading is missing. A missing unknown heading would pass them, hence this check of its own.
    EXPECT_NE(unknown, std::string::npos);
    EXPECT_EQ(a.out.find("公司名错误:"), std::string::npos);
}

TEST_F(Cli, QueryTitleIsTakenVerbatim) {
    // The titles here look like options or are blank, and the sheet has no header, so the row with
    // ID n stands on sheet row n. The rows line at the end of a report thus tells which title was
    // matched.
    write_rows(u8"data_check.xls",
               {row(1, "", "甲##上市##正##1", "----"), row(2, "", "甲##上市##正##1", "-x"),
                row(3, "", "甲##上市##正##1", "--stdout"),
                row(4, "", "甲##上市##正##1", CellSpec::make_blank())});

    struct Case {
        std::vector<std::string> args;
        std::string first_line;
        std::string rows_line;
    };
    // The empty title finds the row whose title cell is blank, row 4. The title - is in no row and
    // gives an empty list, which is still status 0.
    const std::vector<Case> cases = {
        {{"query", "----", "--positive"}, "0 \t ----\r\n", "表格:  ['1']\r\n"},
        {{"query", "--positive", "----"}, "0 \t ----\r\n", "表格:  ['1']\r\n"},
        {{"query", "-x", "--positive"}, "0 \t -x\r\n", "表格:  ['2']\r\n"},
        {{"query", "--positive", "--", "--stdout"}, "0 \t --stdout\r\n", "表格:  ['3']\r\n"},
        {{"query", "", "--positive"}, "0 \t \r\n", "表格:  ['4']\r\n"},
        {{"query", "-", "--positive"}, "0 \t -\r\n", "表格:  []\r\n"},
    };
    for (const Case& c : cases) {
        // Options may also stand before the title.
        std::vector<std::string> args = c.args;
        // Put right after the command and not at the end: in the case with -- a last --stdout
        // would count as a second title and be refused.
        args.insert(args.begin() + 1, "--stdout");
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with(c.first_line)) << r.out;
        EXPECT_TRUE(r.out.ends_with(c.rows_line)) << r.out;
    }
}

TEST_F(Cli, QueryFlagsAreTheFourSelections) {
    write_workbook(u8"data_check.xls");
    const Outcome r = run({"query", "产品上市", "--negative", "--errors", "--stdout"});
    EXPECT_EQ(r.status, 0);
    // --negative brings the 负 row, and --errors the row with a broken record and the one marked 好;
    // the sound 正 row is left out. The numbers in front count the lines, not the sheet rows. The
    // broken record's line has a tab after 表格行数: where the others have none, and that is part of
    // the expected bytes.
    EXPECT_EQ(r.out,
              "0 \t 产品上市\r\n"
              "1 \t 数据库编号:\t2.0\t表格行数:3\t负\t['上市']\r\n"
              "2 \t 数据库编号:\t3.0\t表格行数:\t4\t['甲公司', '上市', '正']\r\n"
              "3 \t 数据库编号:\t4.0\t表格行数:5\t好\t['上市']\r\n"
              "\r\n"
              "数据库:  ['2.0', '3.0', '4.0']\r\n"
              "表格:  ['3', '4', '5']\r\n");
}

TEST_F(Cli, UnreadableWorkbookStillWritesTheReportAndExitsTwo) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // first run.
    std::ofstream(std::filesystem::path(u8"坏.xlsx")) << "not a workbook";
    struct Case {
        std::vector<std::string> args;
        std::string named;  // how the line on standard error names the workbook
        const char8_t* file;
        std::string bytes;
    };
    // The failure line names the workbook's file, the default one as it always has.
    const std::vector<Case> cases = {
        {{"check"},
         "data_check.xls",
         u8"可疑标注.txt",
         "0 \t 打开失败，请检查data_check.xls是否存在\r\n\r\n"},
        {{"stats"},
         "data_check.xls",
         u8"数据现况.txt",
         "\t\t标题\t正\t中\t负\t异常\t\t共计\r\n打开失败，请检查data_check.xls是否存在\r\n"},
        {{"query", "产品上市", "--positive"},
         "data_check.xls",
         u8"查询结果.txt",
         "0 \t 打开失败\r\n\r\n"},
        {{"check", "--workbook", "坏.xlsx"},
         "坏.xlsx",
         u8"可疑标注.txt",
         "0 \t 打开失败，请检查坏.xlsx是否存在\r\n\r\n"},
        {{"stats", "--workbook", "没有/本周.xls"},
         "没有/本周.xls",
         u8"数据现况.txt",
         "\t\t标题\t正\t中\t负\t异常\t\t共计\r\n打开失败，请检查本周.xls是否存在\r\n"},
        // A line end in the name cannot break either line.
        {{"check", "--workbook", "没有/a\nb.xls"},
         "没有/a%0Ab.xls",
         u8"可疑标注.txt",
         "0 \t 打开失败，请检查a%0Ab.xls是否存在\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // The two outputs name the workbook differently. For 没有/本周.xls standard error has the path
        // as it was given, while the report has only 本周.xls. The query's failure line names no
        // file at all.
        const Outcome r = run(c.args);
        expect_one_error_line(r, c.named);
        EXPECT_NE(r.err.find(" " + c.named + ": "), std::string::npos) << r.err;
        // The report bytes are compared whole. For stats this includes the heading line, which is
        // written although no counts can follow.
        EXPECT_EQ(read_bytes(std::filesystem::path(u8"data") / c.file), c.bytes) << c.named;
    }
    write_workbook(u8"data_check.xls");
    // The workbook can now be read, but it has sheet 0 only, so the missing sheet alone makes this
    // run fail.
    expect_one_error_line(run({"check", "--sheet", "1"}), "no sheet 1");
}

TEST_F(Cli, WithoutAWorkbookNamedADirectoryNamedDataCheckXlsIsAnUnreadableWorkbook) {
    namespace fs = std::filesystem;
    // The folder holds a workbook that could be read, so a run that searched the default name as a
    // folder would succeed and be noticed.
    fs::create_directories(fs::path(u8"data_check.xls") / "inner");
    write_workbook(fs::path(u8"data_check.xls") / "inner" / "book.xls");
    const Outcome check = run({"check"});
    expect_one_error_line(check, "check");
    EXPECT_NE(check.err.find("directory"), std::string::npos) << check.err;
    EXPECT_EQ(read_bytes(fs::path(u8"data") / u8"可疑标注.txt"),
              "0 \t 打开失败，请检查data_check.xls是否存在\r\n\r\n");
    // In JSON the reason is part of the document, as a kind and a message, so a script can read it
    // from standard output without parsing the error line.
    const Outcome json = run({"stats", "--format", "json", "--stdout"});
    EXPECT_EQ(json.status, 2);
    EXPECT_NE(json.out.find("\"kind\": \"not_regular_file\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("directory"), std::string::npos) << json.out;
    // Named, it is a folder of workbooks as any other.
    EXPECT_EQ(run({"check", "--workbook", "data_check.xls", "--recursive", "--stdout"}).status, 1);
}

// Compares a run without --workbook with one that names the file. The equal output shows which
// file was taken by default.
TEST_F(Cli, WithoutAWorkbookNamedReadsDataCheckXlsxWhenThereIsNoDataCheckXls) {
    write_workbook(u8"data_check.xlsx");
    const Outcome zipped = run({"check", "--stdout"});
    EXPECT_EQ(zipped.status, 1) << zipped.err;
    EXPECT_EQ(zipped.out, run({"check", "--stdout", "--workbook", "data_check.xlsx"}).out);
    EXPECT_NE(zipped.out.find("数据库编号:\t3.0"), std::string::npos) << zipped.out;
    // A workbook without faults beside the faulty .xlsx: the status falls from 1 to 0 once the
    // .xls is preferred.
    write_workbook(u8"data_check.xls", false);
    const Outcome legacy = run({"check", "--stdout"});
    EXPECT_EQ(legacy.status, 0) << legacy.err;
    EXPECT_EQ(legacy.out, run({"check", "--stdout", "--workbook", "data_check.xls"}).out);
}

TEST_F(Cli, OutDirectoryIsCreatedAndOpenHandsOverTheFile) {
    write_workbook(u8"book.xls");
    // Neither reports nor the folder below it exists yet, so the run has to create both levels.
    const std::filesystem::path out = dir() / "reports" / u8"今天";
    const Outcome r = run({"stats", "--workbook", "book.xls", "--out", utf8(out), "--open"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto file = out / u8"数据现况.txt";
    // The opener is handed the full path of the written report, exactly once.
    EXPECT_EQ(r.opened, std::vector<std::filesystem::path>{file});
    EXPECT_TRUE(std::filesystem::exists(file));
    // The same run without --open must not hand over anything.
    EXPECT_TRUE(run({"stats", "--workbook", "book.xls", "--out", utf8(out)}).opened.empty());
}

#if defined(__unix__) && !defined(__APPLE__)
TEST_F(Cli, OpenSaysWhenTheDesktopCouldNotOpenTheReport) {
    write_workbook(u8"data_check.xls", false);
    struct OpenerCase {
        const char* name;
        std::optional<int> exit_status;  // of xdg-open; none: there is no xdg-open
        const char* why;                 // after the report's name; none: opened
    };
    const OpenerCase cases[] = {
        {"Opened", 0, nullptr},
        {"NoApplicationForTheType", 3, "xdg-open ended with status 3"},
        {"OpenerFailed", 4, "xdg-open ended with status 4"},
        {"NoOpener", std::nullopt, "no xdg-open"},
    };
    const std::string report = utf8(std::filesystem::path(u8"data") / u8"数据现况.txt");
    for (const OpenerCase& opener : cases) {
        SCOPED_TRACE(opener.name);
        // Made anew in each round, so requests() holds only what this case asked for.
        const testsupport::FakeXdgOpen xdg_open(opener.exit_status);
        const Outcome r = run({"stats", "--open"}, cli::desktop_opener);
        if (opener.exit_status) {
            // One line with the report's path: the opener was started once. Without an xdg-open
            // nothing could have taken a request, so that case is passed over.
            EXPECT_EQ(xdg_open.requests(), report + "\n");
        }
        if (!opener.why) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            continue;
        }
        expect_one_error_line(r, opener.name);
        // stats alone would end with 0, so status 2 comes from the opening. The message gives the
        // report's path, so the user can still find the file.
        EXPECT_EQ(r.err, "datacheck-cli: cannot open " + report + ": " + opener.why + "\n");
    }
}
#endif

TEST_F(Cli, ReportThatCannotBeWrittenExitsTwo) {
    write_workbook(u8"data_check.xls");
    // A regular file where a directory would be needed: plain-file/sub can be created on no
    // system.
    std::ofstream(std::filesystem::path("plain-file")) << "x";
    expect_one_error_line(run({"check", "--out", "plain-file/sub"}), "out under a file");

    // The query goes the window's way: "error" on standard output as well, whether its file or
    // the directory for it cannot be made.
    std::filesystem::create_directories(std::filesystem::path(u8"data") / u8"查询结果.txt");
    // A directory already has the report's name, so the first query fails at its file. The second
    // fails earlier, at the directory for it.
    const std::vector<std::vector<std::string>> queries = {
        {"query", "产品上市", "--positive", "--open"},
        {"query", "产品上市", "--positive", "--open", "--out", "plain-file/sub"},
    };
    for (const auto& args : queries) {
        const Outcome query = run(args);
        expect_one_error_line(query, args.back(), "error\n");
        // --open is given, but a report that was not written must not be handed to the desktop.
        EXPECT_TRUE(query.opened.empty()) << args.back();
    }

    // The same obstacle for check, which keeps standard output empty where the query writes
    // "error".
    std::filesystem::create_directories(std::filesystem::path(u8"data") / u8"可疑标注.txt");
    expect_one_error_line(run({"check", "--open"}), "check file is a directory");
}

TEST_F(Cli, OutThatIsASymbolicLinkToNothingSaysSo) {
    namespace fs = std::filesystem;
    if (!testsupport::symlinks_work(".")) GTEST_SKIP() << "this system makes no links";
    write_workbook(u8"data_check.xls");
    // A link whose target is missing. The path gone has an entry, yet it is neither a directory
    // nor free to become one, so the message has to name the target.
    fs::create_symlink("nowhere", "gone");
    // In the last case other.xls does not exist either, but the single error line is about the
    // link: the run ends at the directory before it reports on any workbook.
    const std::vector<std::vector<std::string>> cases = {
        {"check", "--out", "gone"},
        {"check", "--out", "gone/sub"},
        {"query", "产品上市", "--positive", "--out", "gone"},
        {"check", "--workbook", "data_check.xls", "--workbook", "other.xls", "--out", "gone"},
    };
    for (const auto& args : cases) {
        const Outcome r = run(args);
        const std::string context = args.front() + " " + args.back();
        expect_one_error_line(r, context, args.front() == "query" ? "error\n" : "");
        EXPECT_NE(r.err.find("symbolic link to nowhere, which does not exist"), std::string::npos)
            << r.err;
        // The run must not create the link's target on the user's behalf.
        EXPECT_FALSE(fs::exists("nowhere")) << context;
    }
    // With --stdout the directory is not used, so the dangling link does no harm and the status is
    // 1 for the faults in the workbook.
    EXPECT_EQ(run({"check", "--out", "gone", "--stdout"}).status, 1);  // no directory needed
}

// Writing the report must not destroy the data it was made from. The report path is made to reach
// the workbook by the same name, by a hard link and by a symbolic link, so comparing the two paths
// as text would catch only the first.
TEST_F(Cli, ReportThatWouldReplaceTheWorkbookIsRefused) {
    struct Command {
        std::vector<std::string> args;
        const char8_t* report;
    };
    const std::vector<Command> commands = {
        {{"check"}, u8"可疑标注.txt"},
        {{"stats"}, u8"数据现况.txt"},
        {{"query", "产品上市", "--positive"}, u8"查询结果.txt"},
    };
    enum class Way { same_name, hard_link, symbolic_link };
    const std::filesystem::path d = u8"d";
    const bool symlinks = testsupport::symlinks_work(".");
    for (const Command& command : commands) {
        for (const Way way : {Way::same_name, Way::hard_link, Way::symbolic_link}) {
            if (way == Way::symbolic_link && !symlinks) continue;
            const std::string context =
                command.args.front() + " " + std::to_string(static_cast<int>(way));
            // Starts each round with an empty directory, so that neither a link nor a report from
            // the round before stands in the way.
            std::filesystem::remove_all(d);
            std::filesystem::create_directory(d);
            const std::filesystem::path report = d / command.report;
            std::filesystem::path workbook = u8"book.xls";
            if (way == Way::same_name) {
                // The workbook itself bears the report's name here. That name ends in .txt, so
                // write_rows gives it the bytes of an .xls.
                workbook = report;
                write_workbook(workbook);
            } else {
                write_workbook(workbook);
                if (way == Way::hard_link) std::filesystem::create_hard_link(workbook, report);
                if (way == Way::symbolic_link) {
                    // A relative target is resolved from the link's own directory: d/../book.xls
                    // is the workbook beside d.
                    std::filesystem::create_symlink(std::filesystem::path("..") / workbook, report);
                }
            }
            const std::string before = read_bytes(workbook);
            std::vector<std::string> args = command.args;
            args.insert(args.end(), {"--workbook", utf8(workbook), "--out", utf8(d), "--open"});
            const Outcome r = run(args);
            // The query says "error" as when its file cannot be created.
            expect_one_error_line(r, context, command.args.front() == "query" ? "error\n" : "");
            EXPECT_NE(r.err.find("workbook"), std::string::npos) << r.err;
            EXPECT_TRUE(r.opened.empty()) << context;
            // The workbook must be the same byte for byte. Comparing only its presence would miss
            // one that was emptied before the refusal.
            EXPECT_EQ(read_bytes(workbook), before) << context;
            // The directory still holds the one entry from before, so the refused run left no
            // temporary file either.
            EXPECT_EQ(testsupport::entry_names(d), std::vector<std::string>{utf8(command.report)})
                << context;
        }
    }
}

// The document takes the place of the text report under the same base name, and the exit status
// follows the same rule: check with the stock list alone still gives 0.
TEST_F(Cli, JsonFormatWritesTheDocumentInsteadOfTheReport) {
    write_workbook(u8"data_check.xls");
    struct Case {
        std::vector<std::string> args;
        const char8_t* document;
        int status;
    };
    const std::vector<Case> cases = {
        {{"check", "--format", "json"}, u8"可疑标注.json", 1},
        {{"check", "--format=json", "--lists", "stock"}, u8"可疑标注.json", 0},
        {{"stats", "--format", "json"}, u8"数据现况.json", 0},
        {{"query", "产品上市", "--errors", "--format", "json"}, u8"查询结果.json", 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the directory listing below shows the files of this run
        // only.
        std::filesystem::remove_all("data");
        const Outcome to_file = run(c.args);
        EXPECT_EQ(to_file.status, c.status) << c.args.front() << to_file.err;
        EXPECT_EQ(testsupport::entry_names("data"), std::vector<std::string>{utf8(c.document)});
        const std::string bytes = read_bytes(std::filesystem::path(u8"data") / c.document);
        // The document opens with the command's name, so a reader can tell from the first key
        // which kind it holds.
        EXPECT_TRUE(bytes.starts_with("{\n  \"document\": \"" + c.args.front() + "\""))
            << bytes.substr(0, 40);
        std::vector<std::string> args = c.args;
        args.push_back("--stdout");
        EXPECT_EQ(run(args).out, bytes) << c.args.front();
    }
}

TEST_F(Cli, HtmlFormatWritesTheResultsPage) {
    write_workbook(u8"data_check.xls");
    const Outcome to_file = run({"check", "--format", "html", "--open"});
    EXPECT_EQ(to_file.status, 1) << to_file.err;
    // One file alone: the page replaces the text report and is not written next to it.
    EXPECT_EQ(testsupport::entry_names("data"), std::vector<std::string>{"检查结果.html"});
    EXPECT_EQ(to_file.opened, std::vector<std::filesystem::path>{std::filesystem::path("data") /
                                                                 u8"检查结果.html"});
    const std::string page = read_bytes(std::filesystem::path("data") / u8"检查结果.html");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 40);
    EXPECT_NE(page.find("公司名称「甲公司」不在新闻内容中"), std::string::npos);
    const Outcome to_stdout = run({"check", "--format", "html", "--stdout"});
    EXPECT_TRUE(to_stdout.out.starts_with("<!DOCTYPE html>"));
    // The three faulty rows of the workbook; the header and the sound row are not in the total.
    EXPECT_NE(to_stdout.out.find("<span id=\"total\">3</span>"), std::string::npos);
}

class CliMany : public Cli {
  protected:
    // Two annotators' folders holding a data_check workbook each, one clean workbook and one
    // file that is no workbook.
    void SetUp() override {
        // First, because the relative paths below must fall in the test's working directory.
        Cli::SetUp();
        // One .xls and one .xlsx: the reader follows each one's name.
        for (const char* file :
             {"team/annotator07/data_check.xls", "team/annotator08/data_check.xlsx"}) {
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            write_workbook(file);
        }
        // These two lie directly in team, the others one level down. So a run on team finds two
        // workbooks, and four with --recursive.
        write_workbook(u8"team/clean.xls", false);
        std::ofstream(std::filesystem::path(u8"team/broken.xlsx")) << "not a workbook";
    }

    static std::string report(const char8_t* folder, const char8_t* file) {
        return read_bytes(std::filesystem::path(u8"data") / folder / file);
    }
};

// The paths in a table or document spelled with /, as on Linux: Windows spells them with a
// backslash (doubled in JSON).
std::string slashed(std::string text) {
#ifdef _WIN32
    // The doubled form goes first. If single ones were replaced first, each half of a pair would
    // become its own slash and a\\b would end as a//b.
    for (const std::string_view sep : {"\\\\", "\\"}) {
        for (auto at = text.find(sep); at != std::string::npos; at = text.find(sep, at + 1))
            text.replace(at, sep.size(), "/");
    }
#endif
    return text;
}

TEST_F(CliMany, EachWorkbookGetsItsFolderOfReportsAndALineInTheTable) {
    // Finds all four workbooks. The broken one does not stop the run: its reason goes to standard
    // error, and the rest are still checked and listed.
    const Outcome r = run({"check", "--workbook", "team", "--recursive"});
    EXPECT_EQ(r.status, 2);  // the highest: the broken one
    EXPECT_TRUE(
        slashed(r.err).starts_with("datacheck-cli: cannot read the workbook team/broken.xlsx: "))
        << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // Each annotator's workbook has five rows with one fault each in format, company and mark. An
    // unreadable one shows 0 rows and dashes, since a 0 in a list column would claim that it was
    // checked and found without faults.
    EXPECT_EQ(slashed(r.out),
              "workbook\trows\tformat\tcompany\tentity\tmark\tstock\tunknown\treadable\n"
              "team/annotator07/data_check.xls\t5\t1\t1\t0\t1\t0\t0\tyes\n"
              "team/annotator08/data_check.xlsx\t5\t1\t1\t0\t1\t0\t0\tyes\n"
              "team/broken.xlsx\t0\t-\t-\t-\t-\t-\t-\tno\n"
              "team/clean.xls\t2\t0\t0\t0\t0\t0\t0\tyes\n");
    // The folders follow the paths below team, without team itself and without the extension:
    // team/annotator07/data_check.xls has its report in data/annotator07/data_check.
    EXPECT_EQ(testsupport::entry_names("data"),
              (std::vector<std::string>{"annotator07", "annotator08", "broken", "clean"}));
    // Each report is the one a call on that workbook alone writes.
    const Outcome alone =
        run({"check", "--workbook", "team/annotator08/data_check.xlsx", "--stdout"});
    EXPECT_EQ(report(u8"annotator08/data_check", u8"可疑标注.txt"), alone.out);
    EXPECT_EQ(report(u8"broken", u8"可疑标注.txt"),
              "0 \t 打开失败，请检查broken.xlsx是否存在\r\n\r\n");
    // No --open was given, so nothing was handed over.
    EXPECT_EQ(r.opened, std::vector<std::filesystem::path>{});
}

TEST_F(CliMany, StatusIsTheHighestOfTheWorkbooks) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The faulty workbook raises check to 1, but not when only the stock list is asked for, and
    // not for stats, which does not fail on faults. A folder with broken.xlsx in it gives 2 for
    // each command.
    const std::vector<Case> cases = {
        {{"check", "--workbook", "team/clean.xls", "--workbook", "team/annotator07"}, 1},
        {{"check", "--workbook", "team/clean.xls", "--workbook", "team/annotator07", "--lists",
          "stock"},
         0},
        {{"stats", "--workbook", "team/clean.xls", "--workbook", "team/annotator07"}, 0},
        {{"query", "产品上市", "--workbook", "team", "--recursive"}, 2},
        {{"stats", "--workbook", "team"}, 2},  // not recursing: clean.xls and broken.xlsx
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all("data");
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.front() << " " << c.args.back() << r.err;
    }
    // Not recursing, the folder holds two workbooks, each with its own name.
    EXPECT_EQ(testsupport::entry_names("data"), (std::vector<std::string>{"broken", "clean"}));
}

TEST_F(CliMany, JsonGivesEachWorkbookItsDocumentAndASummary) {
    const Outcome r = run({"query", "产品上市", "--positive", "--workbook", "team", "--recursive",
                           "--format", "json", "--out", "out"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");  // the summary is a file, not a table
    // The summary lies at the top of the report directory and gives, for each workbook, the folder
    // that its document is in.
    const std::string summary = slashed(read_bytes(std::filesystem::path("out") / "summary.json"));
    EXPECT_NE(summary.find("\"document\": \"summary\""), std::string::npos);
    EXPECT_NE(summary.find("\"reports\": \"out/annotator07/data_check\""), std::string::npos);
    EXPECT_TRUE(
        std::filesystem::exists(std::filesystem::path("out") / "clean" / u8"查询结果.json"));
}

TEST_F(CliMany, HtmlGivesEachWorkbookItsPageAndAnIndexLinkingThem) {
    const Outcome r =
        run({"check", "--workbook", "team", "--recursive", "--format", "html", "--out", "out"});
    EXPECT_EQ(r.status, 2);
    const std::string index = read_bytes(std::filesystem::path("out") / "index.html");
    for (const char* page : {"annotator07/data_check", "annotator08/data_check", "clean"}) {
        EXPECT_TRUE(
            std::filesystem::exists(std::filesystem::path("out") / page / u8"检查结果.html"))
            << page;
        // The link must carry the page's name percent-encoded, while the folder part is plain and
        // relative to the index, so the whole directory can be moved and the links still work.
        EXPECT_NE(index.find(std::string("href=\"") + page +
                             "/%E6%A3%80%E6%9F%A5%E7%BB%93%E6%9E%9C.html\""),
                  std::string::npos)
            << page;
    }
    // The workbook that could not be read must be in the index too, or its absence would pass
    // unnoticed.
    EXPECT_NE(slashed(index).find("team/broken.xlsx"), std::string::npos);
}

TEST_F(CliMany, AwkwardNamesGetFoldersOfTheirOwnBelowTheReportDirectory) {
    namespace fs = std::filesystem;
    fs::create_directories("awkward");
    // Names that go wrong if the extension is simply dropped. a.xls and a.xlsx would both become
    // a; ...xls would become .. and leave the report directory; ..xlsx would become . and be that
    // directory; summary.json.xlsx would take the name of the summary file.
    const std::vector<std::string> names = {"a.xls",  "a.xlsx", "a.xls.xlsx",       "...xls",
                                            "..xlsx", ".xls",   "summary.json.xlsx"};
    for (const std::string& name : names) write_workbook(fs::path("awkward") / name, false);
    // A folder gives those with an extension; ".xls" is a name without one, so it is named.
    const Outcome r = run({"check", "--workbook", "awkward", "--workbook", "awkward/.xls",
                           "--format", "json", "--out", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Nothing new stands beside out, so no name led a report out of the directory it belongs in.
    EXPECT_EQ(testsupport::entry_names("."), (std::vector<std::string>{"awkward", "out", "team"}));
    // Each of these workbooks keeps its full name as its folder, so all seven stay apart from each
    // other and from summary.json.
    EXPECT_EQ(testsupport::entry_names("out"),
              (std::vector<std::string>{"...xls", "..xlsx", ".xls", "a.xls", "a.xls.xlsx", "a.xlsx",
                                        "summary.json", "summary.json.xlsx"}));
    EXPECT_TRUE(fs::is_regular_file(fs::path("out") / "summary.json"));
    for (const std::string& name : names) {
        // One document in each folder: no two workbooks wrote to the same place.
        EXPECT_EQ(testsupport::entry_names(fs::path("out") / name),
                  std::vector<std::string>{utf8(u8"可疑标注.json")})
            << name;
    }
}

TEST_F(CliMany, NamesCannotForgeTheTableAndStayApartInTheSummary) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names hold no control characters and no bytes that are not UTF-8";
#endif
    namespace fs = std::filesystem;
    fs::create_directories("odd");
    // In byte order, as a folder's workbooks are listed.
    for (const char* name : {"a\tb.xls", "a\nyes\n.xls", "a\r.xls", "a\xfe.xls", "a\xff.xls"})
        write_workbook(fs::path("odd") / name, false);
    // The table separates cells with tabs and rows with line ends, so a raw tab or line end in a
    // name could add a cell or a whole false row. They are written as %09, %0A and %0D, and bytes
    // that are not UTF-8 likewise by their value.
    const Outcome table = run({"check", "--workbook", "odd"});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out,
              "workbook\trows\tformat\tcompany\tentity\tmark\tstock\tunknown\treadable\n"
              "odd/a%09b.xls\t2\t0\t0\t0\t0\t0\t0\tyes\n"
              "odd/a%0Ayes%0A.xls\t2\t0\t0\t0\t0\t0\t0\tyes\n"
              "odd/a%0D.xls\t2\t0\t0\t0\t0\t0\t0\tyes\n"
              "odd/a%FE.xls\t2\t0\t0\t0\t0\t0\t0\tyes\n"
              "odd/a%FF.xls\t2\t0\t0\t0\t0\t0\t0\tyes\n");

    // This name really contains the characters %FF. In the summary its percent sign is escaped as
    // %25, so it reads a%25FF.xls and is not taken for the name that holds the byte 0xFF, which
    // reads a%FF.xls.
    write_workbook(fs::path("odd") / "a%FF.xls", false);  // as the other one is shown
    const Outcome json = run({"check", "--workbook", "odd", "--format", "json", "--out", "j"});
    EXPECT_EQ(json.status, 0) << json.err;
    const std::string summary = read_bytes(fs::path("j") / "summary.json");
    for (const char* escaped : {"odd/a%09b.xls", "odd/a%FE.xls", "odd/a%FF.xls", "odd/a%25FF.xls"})
        EXPECT_NE(summary.find("\"workbook_escaped\": \"" + std::string(escaped) + "\""),
                  std::string::npos)
            << escaped;
}

TEST_F(CliMany, XlsxGivesEachWorkbookItsMarkedCopy) {
    const Outcome r = run({"check", "--workbook", "team", "--recursive", "--format", "xlsx"});
    EXPECT_EQ(r.status, 2);  // as the text reports: the broken one
    // The first column of the marked copy: a heading, an empty cell, then one cell for each faulty
    // row in the order of the sheet, so company comes before format here although the table lists
    // format first.
    const std::vector<std::string> faulty = {"检查结果", "", "公司名称", "标注格式", "异常标记"};
    // A workbook without faults gets only the heading and the empty cell. The broken one still
    // gets a file, with the failure line in place of results.
    const std::pair<const char8_t*, std::vector<std::string>> cases[] = {
        {u8"annotator07/data_check", faulty},
        {u8"annotator08/data_check", faulty},
        {u8"clean", {"检查结果", ""}},
        {u8"broken", {"检查结果", "打开失败，请检查broken.xlsx是否存在"}},
    };
    for (const auto& [folder, first_column] : cases) {
        const std::filesystem::path dir = std::filesystem::path(u8"data") / folder;
        EXPECT_EQ(testsupport::entry_names(dir), std::vector<std::string>{"可疑标注.xlsx"});
        // Reads the copy back with the program's own reader, which also shows that the written
        // file is a workbook it can open.
        auto book = checking::open_workbook(dir / u8"可疑标注.xlsx");
        ASSERT_TRUE(book.ok()) << book.error().message;
        auto rows = (*book)->rows(0);
        ASSERT_TRUE(rows.ok());
        std::vector<std::string> column;
        while (const sheet::Row* row = (*rows)->next()) column.emplace_back((*row)[0].text);
        EXPECT_EQ(column, first_column) << utf8(dir);
    }
}

TEST_F(CliMany, OneWorkbookInAFolderWritesStraightIntoTheReportDirectory) {
    // The folder holds a single workbook, so the run counts as one on that file: no folder for its
    // report, and no table on standard output.
    const Outcome r = run({"stats", "--workbook", "team/annotator07"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testsupport::entry_names("data"), std::vector<std::string>{"数据现况.txt"});
}

TEST_F(CliMany, MistakesAreOneLineAndWriteNothing) {
    std::filesystem::create_directories("nothing here");
    // team holds two workbooks directly below it, so there is no single report to print or to
    // open. The last case names a folder without any workbook, which must be an error and not a
    // check that passes.
    const std::vector<std::vector<std::string>> cases = {
        {"check", "--workbook", "team", "--stdout"},
        {"check", "--workbook", "team", "--open"},
        {"check", "--workbook", "nothing here"},
    };
    for (const auto& args : cases) {
        const Outcome r = run(args);
        expect_one_error_line(r, args.back());
        EXPECT_FALSE(std::filesystem::exists("data")) << args.back();
    }
}

}  // namespace
