#include "cli/cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/xls_writer.h"
#include "support/xlsx_writer.h"

namespace {

using testsupport::CellSpec;
using Row = std::vector<CellSpec>;

Row row(CellSpec id, CellSpec news, CellSpec record, CellSpec title) {
    return testsupport::annotation_row(std::move(id), std::move(news), std::move(record),
                                       std::move(title));
}

using testsupport::read_bytes;
using testsupport::utf8;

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
        std::vector<Row> rows = {
            row("ID", "新闻", "标注", "----"),
            row(1, "甲公司(600001)新产品上市", "甲公司##新产品&&上市##正##600001", "产品上市"),
        };
        if (with_faults) {
            rows.push_back(row(2, "乙公司(600002)上市", "甲公司##上市##负##600002", "产品上市"));
            rows.push_back(row(3, "甲公司", "甲公司##上市##正", "产品上市"));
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
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    Outcome run(std::vector<std::string> args) {
        Outcome r;
        std::ostringstream out;
        std::ostringstream err;
        const cli::OpenerFactory opener = [&r](std::ostream&) {
            return [&r](const std::filesystem::path& file) { r.opened.push_back(file); };
        };
        testing::internal::CaptureStdout();
        r.status = cli::run(args, out, err, opener);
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
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << context << ": " << r.err;
}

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
    EXPECT_FALSE(std::filesystem::exists("data"));
}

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
        {"check", "--recursive=yes"},
        {"check", "--workbook="},
        {"query", "--bogus"},  // an option-like TITLE comes after --
        {"--workbook", "x.xls", "check"},
    };
    for (const auto& args : cases) {
        std::string context;
        for (const auto& a : args) context += a + " ";
        expect_one_error_line(run(args), context);
    }
    EXPECT_FALSE(std::filesystem::exists("data"));
}

TEST_F(Cli, CheckStatusSaysWhetherRowsWereListed) {
    write_workbook(u8"data_check.xls");
    write_workbook(u8"clean.xls", false);
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {{"check"}, 1},
        {{"check", "--workbook", "clean.xls"}, 0},
        {{"check", "--lists", "stock"}, 0},  // the faults are in other lists
        {{"check", "--lists", "company"}, 1},
        {{"check", "--lists="}, 0},  // no list chosen: nothing listed
        {{"check", "--lists", "unknown,format"}, 1},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.err, "") << c.args.back();
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(u8"data") / u8"可疑标注.txt"));
    }
}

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
        EXPECT_FALSE(file_bytes.empty());
        EXPECT_EQ(to_stdout.out, file_bytes) << c.args.front();
    }
}

TEST_F(Cli, ListsAreWrittenInTheirFixedOrderWhateverOrderTheyAreNamed) {
    write_workbook(u8"data_check.xls");
    const Outcome a = run({"check", "--stdout", "--lists", "unknown,entity,format"});
    const Outcome b = run({"check", "--stdout", "--lists=format,entity,unknown,entity"});
    EXPECT_EQ(a.out, b.out);
    const auto format = a.out.find("标注格式错误:");
    const auto entity = a.out.find("标注内容错误:");
    const auto unknown = a.out.find("未知错误:");
    EXPECT_LT(format, entity);
    EXPECT_LT(entity, unknown);
    EXPECT_NE(unknown, std::string::npos);
    EXPECT_EQ(a.out.find("公司名错误:"), std::string::npos);
}

TEST_F(Cli, QueryTitleIsTakenVerbatim) {
    write_rows(u8"data_check.xls",
               {row(1, "", "甲##上市##正##1", "----"), row(2, "", "甲##上市##正##1", "-x"),
                row(3, "", "甲##上市##正##1", "--stdout"),
                row(4, "", "甲##上市##正##1", CellSpec::make_blank())});

    struct Case {
        std::vector<std::string> args;
        std::string first_line;
        std::string rows_line;
    };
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
    struct Case {
        std::vector<std::string> args;
        const char8_t* file;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {{"check"}, u8"可疑标注.txt", "0 \t 打开失败，请检查data_check.xls是否存在\r\n\r\n"},
        {{"stats"},
         u8"数据现况.txt",
         "\t\t标题\t正\t中\t负\t异常\t\t共计\r\n打开失败，请检查data_check.xls是否存在\r\n"},
        {{"query", "产品上市", "--positive"}, u8"查询结果.txt", "0 \t 打开失败\r\n\r\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        expect_one_error_line(r, c.args.front());
        EXPECT_NE(r.err.find("data_check.xls"), std::string::npos) << r.err;
        EXPECT_EQ(read_bytes(std::filesystem::path(u8"data") / c.file), c.bytes);
    }
    write_workbook(u8"data_check.xls");
    expect_one_error_line(run({"check", "--sheet", "1"}), "no sheet 1");
}

TEST_F(Cli, WithoutAWorkbookNamedReadsDataCheckXlsxWhenThereIsNoDataCheckXls) {
    write_workbook(u8"data_check.xlsx");
    const Outcome zipped = run({"check", "--stdout"});
    EXPECT_EQ(zipped.status, 1) << zipped.err;
    EXPECT_EQ(zipped.out, run({"check", "--stdout", "--workbook", "data_check.xlsx"}).out);
    EXPECT_NE(zipped.out.find("数据库编号:\t3.0"), std::string::npos) << zipped.out;
    write_workbook(u8"data_check.xls", false);
    const Outcome legacy = run({"check", "--stdout"});
    EXPECT_EQ(legacy.status, 0) << legacy.err;
    EXPECT_EQ(legacy.out, run({"check", "--stdout", "--workbook", "data_check.xls"}).out);
}

TEST_F(Cli, OutDirectoryIsCreatedAndOpenHandsOverTheFile) {
    write_workbook(u8"book.xls");
    const std::filesystem::path out = dir() / "reports" / u8"今天";
    const Outcome r = run({"stats", "--workbook", "book.xls", "--out", utf8(out), "--open"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto file = out / u8"数据现况.txt";
    EXPECT_EQ(r.opened, std::vector<std::filesystem::path>{file});
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(run({"stats", "--workbook", "book.xls", "--out", utf8(out)}).opened.empty());
}

TEST_F(Cli, ReportThatCannotBeWrittenExitsTwo) {
    write_workbook(u8"data_check.xls");
    std::ofstream(std::filesystem::path("plain-file")) << "x";
    expect_one_error_line(run({"check", "--out", "plain-file/sub"}), "out under a file");

    // The query goes the window's way: "error" on standard output as well, whether its file or
    // the directory for it cannot be made.
    std::filesystem::create_directories(std::filesystem::path(u8"data") / u8"查询结果.txt");
    const std::vector<std::vector<std::string>> queries = {
        {"query", "产品上市", "--positive", "--open"},
        {"query", "产品上市", "--positive", "--open", "--out", "plain-file/sub"},
    };
    for (const auto& args : queries) {
        const Outcome query = run(args);
        expect_one_error_line(query, args.back(), "error\n");
        EXPECT_TRUE(query.opened.empty()) << args.back();
    }

    std::filesystem::create_directories(std::filesystem::path(u8"data") / u8"可疑标注.txt");
    expect_one_error_line(run({"check", "--open"}), "check file is a directory");
}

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
            std::filesystem::remove_all(d);
            std::filesystem::create_directory(d);
            const std::filesystem::path report = d / command.report;
            std::filesystem::path workbook = u8"book.xls";
            if (way == Way::same_name) {
                workbook = report;
                write_workbook(workbook);
            } else {
                write_workbook(workbook);
                if (way == Way::hard_link) std::filesystem::create_hard_link(workbook, report);
                if (way == Way::symbolic_link) {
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
            EXPECT_EQ(read_bytes(workbook), before) << context;
            EXPECT_EQ(testsupport::entry_names(d), std::vector<std::string>{utf8(command.report)})
                << context;
        }
    }
}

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
        std::filesystem::remove_all("data");
        const Outcome to_file = run(c.args);
        EXPECT_EQ(to_file.status, c.status) << c.args.front() << to_file.err;
        EXPECT_EQ(testsupport::entry_names("data"), std::vector<std::string>{utf8(c.document)});
        const std::string bytes = read_bytes(std::filesystem::path(u8"data") / c.document);
        EXPECT_TRUE(bytes.starts_with("{\n  \"document\": \"" + c.args.front() + "\""))
            << bytes.substr(0, 40);
        std::vector<std::string> args = c.args;
        args.push_back("--stdout");
        EXPECT_EQ(run(args).out, bytes) << c.args.front();
    }
}

class CliMany : public Cli {
  protected:
    // Two annotators' folders holding a data_check workbook each, one clean workbook and one
    // file that is no workbook.
    void SetUp() override {
        Cli::SetUp();
        // One .xls and one .xlsx: the reader follows each one's name.
        for (const char* file :
             {"team/annotator07/data_check.xls", "team/annotator08/data_check.xlsx"}) {
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            write_workbook(file);
        }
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
    for (const std::string_view sep : {"\\\\", "\\"}) {
        for (auto at = text.find(sep); at != std::string::npos; at = text.find(sep, at + 1))
            text.replace(at, sep.size(), "/");
    }
#endif
    return text;
}

TEST_F(CliMany, EachWorkbookGetsItsFolderOfReportsAndALineInTheTable) {
    const Outcome r = run({"check", "--workbook", "team", "--recursive"});
    EXPECT_EQ(r.status, 2);  // the highest: the broken one
    EXPECT_TRUE(
        slashed(r.err).starts_with("datacheck-cli: cannot read the workbook team/broken.xlsx: "))
        << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(slashed(r.out),
              "workbook\trows\tformat\tcompany\tentity\tmark\tstock\tunknown\treadable\n"
              "team/annotator07/data_check.xls\t5\t1\t1\t0\t1\t0\t0\tyes\n"
              "team/annotator08/data_check.xlsx\t5\t1\t1\t0\t1\t0\t0\tyes\n"
              "team/broken.xlsx\t0\t-\t-\t-\t-\t-\t-\tno\n"
              "team/clean.xls\t2\t0\t0\t0\t0\t0\t0\tyes\n");
    EXPECT_EQ(testsupport::entry_names("data"),
              (std::vector<std::string>{"annotator07", "annotator08", "broken", "clean"}));
    // Each report is the one a call on that workbook alone writes.
    const Outcome alone =
        run({"check", "--workbook", "team/annotator08/data_check.xlsx", "--stdout"});
    EXPECT_EQ(report(u8"annotator08/data_check", u8"可疑标注.txt"), alone.out);
    EXPECT_EQ(report(u8"broken", u8"可疑标注.txt"),
              "0 \t 打开失败，请检查data_check.xls是否存在\r\n\r\n");
    EXPECT_EQ(r.opened, std::vector<std::filesystem::path>{});
}

TEST_F(CliMany, StatusIsTheHighestOfTheWorkbooks) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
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
    const std::string summary = slashed(read_bytes(std::filesystem::path("out") / "summary.json"));
    EXPECT_NE(summary.find("\"document\": \"summary\""), std::string::npos);
    EXPECT_NE(summary.find("\"reports\": \"out/annotator07/data_check\""), std::string::npos);
    EXPECT_TRUE(
        std::filesystem::exists(std::filesystem::path("out") / "clean" / u8"查询结果.json"));
}

TEST_F(CliMany, OneWorkbookInAFolderWritesStraightIntoTheReportDirectory) {
    const Outcome r = run({"stats", "--workbook", "team/annotator07"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testsupport::entry_names("data"), std::vector<std::string>{"数据现况.txt"});
}

TEST_F(CliMany, MistakesAreOneLineAndWriteNothing) {
    std::filesystem::create_directories("nothing here");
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
