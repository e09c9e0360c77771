// datacheck-cli as a real process: what only a process shows (its standard output, a limit on
// the size of the files it writes or on its memory, many of them at once on one report
// directory).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fan_out.h"
#include "support/test_files.h"
#include "support/xls_writer.h"
#include "support/xlsx_writer.h"

namespace {

using testsupport::CellSpec;
using testsupport::entry_names;
using testsupport::read_bytes;

// Where the child's standard output goes: a file, or nowhere at all (the descriptor closed).
struct Io {
    std::optional<std::filesystem::path> out = std::nullopt;
    std::filesystem::path err = {};
    std::optional<rlim_t> file_size_limit = std::nullopt;  // RLIMIT_FSIZE, with SIGXFSZ ignored
    std::optional<rlim_t> memory_limit = std::nullopt;     // RLIMIT_AS
};

// Starts datacheck-cli in the working directory. Only async-signal-safe calls after fork.
pid_t start(const std::vector<std::string>& args, const Io& io) {
    std::vector<std::string> strings = {DATACHECK_CLI};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string out = io.out ? io.out->string() : std::string();
    const std::string err = io.err.string();

    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (io.out) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
        close(fd);
    } else {
        close(1);
    }
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
    close(fd);
    if (io.file_size_limit) {
        const rlimit limit{*io.file_size_limit, *io.file_size_limit};
        signal(SIGXFSZ, SIG_IGN);  // so that writing past the limit fails instead of killing
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (io.memory_limit) {
        const rlimit limit{*io.memory_limit, *io.memory_limit};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
}

int exit_status(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Ran {
    int status;
    std::string err;
};

Ran run(const std::vector<std::string>& args, Io io) {
    const int status = exit_status(start(args, io));
    return {status, read_bytes(io.err)};
}

void expect_one_error_line(const Ran& r, const std::string& context) {
    EXPECT_EQ(r.status, 2) << context;
    EXPECT_TRUE(r.err.starts_with("datacheck-cli: ")) << context << ": " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << context << ": " << r.err;
}

class CliProcess : public testsupport::WorkingDirTest {
  protected:
    // A workbook whose check report lists `rows` company-name faults, each naming `company`:
    // its report is long, and differs from that of another company or count.
    static void write_faulty_workbook(const std::filesystem::path& file, int rows,
                                      const std::string& company) {
        testsupport::WorkbookSpec book;
        book.sheets.push_back({.name = "标注", .rows = {}});
        auto& sheet = book.sheets.back().rows;
        sheet.push_back(testsupport::annotation_row("ID", "新闻", "标注", "----"));
        for (int i = 1; i <= rows; ++i) {
            sheet.push_back(testsupport::annotation_row(
                i, "乙公司(600001)新产品上市", company + "##新产品##正##600001", "产品上市"));
        }
        const std::vector<std::uint8_t> bytes = testsupport::write_workbook(book);
        testsupport::write_bytes(file, bytes);
    }
};

TEST_F(CliProcess, StandardOutputThatTakesNothingIsStatusTwoAndOneLine) {
    write_faulty_workbook(u8"data_check.xls", 3, "甲公司");
    const std::vector<std::vector<std::string>> commands = {
        {"check", "--stdout"},
        {"query", "产品上市", "--positive", "--stdout"},
        {"--version"},
    };
    for (const auto& args : commands) {
        const Ran full = run(args, {.out = "/dev/full", .err = "err.txt"});
        expect_one_error_line(full, args.front() + " into /dev/full");
        const Ran closed = run(args, {.out = std::nullopt, .err = "err.txt"});
        expect_one_error_line(closed, args.front() + " into a closed standard output");
    }
    EXPECT_FALSE(std::filesystem::exists("data"));
}

TEST_F(CliProcess, FileSizeLimitLeavesNoReportOrTheEarlierOneAsItWas) {
    // A real write that stops part way: past the limit the system refuses more, as when full.
    constexpr rlim_t kLimit = 16 * 1024;
    write_faulty_workbook(u8"small.xls", 3, "甲公司");
    write_faulty_workbook(u8"large.xls", 1000, "丙公司");
    const std::filesystem::path report = std::filesystem::path(u8"data") / u8"可疑标注.txt";
    const std::vector<std::string> large = {"check", "--workbook", "large.xls"};
    const Io limited{.out = "out.txt", .err = "err.txt", .file_size_limit = kLimit};

    expect_one_error_line(run(large, limited), "first run");
    EXPECT_EQ(entry_names("data"), std::vector<std::string>{});

    ASSERT_EQ(
        run({"check", "--workbook", "small.xls"}, {.out = "out.txt", .err = "err.txt"}).status, 1);
    const std::string earlier = read_bytes(report);
    expect_one_error_line(run(large, limited), "over an earlier report");
    EXPECT_EQ(read_bytes(report), earlier);
    EXPECT_EQ(entry_names("data"), std::vector<std::string>{"可疑标注.txt"});
}

TEST_F(CliProcess, ConcurrentRunsLeaveOneWholeReportAndNoTemporaryFile) {
    constexpr int kRounds = 4;
    constexpr int kRunsPerRound = 8;
    write_faulty_workbook(u8"a.xls", 1500, "甲公司");
    write_faulty_workbook(u8"b.xls", 600, "乙某某公司");
    const std::filesystem::path report = std::filesystem::path(u8"data") / u8"可疑标注.txt";
    std::string reports[2];
    for (int k = 0; k < 2; ++k) {
        const std::string book = k == 0 ? "a.xls" : "b.xls";
        ASSERT_EQ(
            run({"check", "--workbook", book, "--stdout"}, {.out = "out.txt", .err = "e"}).status,
            1);
        reports[k] = read_bytes("out.txt");
    }
    ASSERT_NE(reports[0], reports[1]);

    // Whoever reads the report while the runs replace it sees one whole report or none yet.
    std::atomic<bool> done = false;
    std::atomic<int> torn = 0;
    std::thread reader([&] {
        while (!done) {
            std::ifstream in(report, std::ios::binary);
            if (!in) {
                std::this_thread::yield();  // no report yet
                continue;
            }
            std::ostringstream seen;
            seen << in.rdbuf();
            if (seen.str() != reports[0] && seen.str() != reports[1]) ++torn;
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        std::vector<pid_t> runs;
        for (int i = 0; i < kRunsPerRound; ++i) {
            const std::string err = "err-" + std::to_string(i) + ".txt";
            runs.push_back(start({"check", "--workbook", i % 2 == 0 ? "a.xls" : "b.xls"},
                                 {.out = "/dev/null", .err = err}));
        }
        for (int i = 0; i < kRunsPerRound; ++i) {
            const std::string err = "err-" + std::to_string(i) + ".txt";
            EXPECT_EQ(exit_status(runs[i]), 1) << read_bytes(err);
        }
        const std::string final_report = read_bytes(report);
        EXPECT_TRUE(final_report == reports[0] || final_report == reports[1])
            << "round " << round << ": " << final_report.size() << " bytes";
        EXPECT_EQ(entry_names("data"), std::vector<std::string>{"可疑标注.txt"});
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0) << "reads that saw a report half-written or mixed";
}

// A process under a cap on its memory. The sanitizers reserve terabytes of address space up
// front, so under them these tests cannot run.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class CliUnderMemoryCap : public CliProcess {
  protected:
    void SetUp() override {
        CliProcess::SetUp();  // first, so that TearDown finds what it undoes
        if (kSanitized) GTEST_SKIP() << "the sanitizers cannot run under a cap on address space";
    }
    // Below what the fan-out workbooks' reports below take whole (over 110 MB), well above what
    // the program takes to start (its libraries, about 40 MB).
    static constexpr rlim_t kCap = rlim_t{96} << 20;
    static Ran run_capped(const std::vector<std::string>& args) {
        return run(args, {.out = "out.txt", .err = "err.txt", .memory_limit = kCap});
    }
    // The longest text a cell holds, 196,605 bytes of UTF-8.
    static std::string longest_cell_text() {
        std::string text;
        for (int k = 0; k < 65535; ++k) text += "标";
        return text;
    }
};

TEST_F(CliUnderMemoryCap, OneTextOnEveryRowMakesAReportLargerThanTheCap) {
    // A record of the longest text a cell holds on 600 rows: a file of kilobytes whose report
    // echoes the record on every row, 118 MB, more than the program may take.
    constexpr std::size_t kRows = 600;
    const std::string record = longest_cell_text();
    const testsupport::WorkbookSpec table = testsupport::fan_out_table(record, kRows);
    testsupport::write_bytes(u8"fan.xls", testsupport::write_workbook(table));
    testsupport::write_bytes(u8"fan.xlsx", testsupport::write_xlsx_table(table));
    struct Case {
        std::vector<std::string> args;
        const char8_t* report;
        int status;
    };
    const std::vector<Case> cases = {
        {{"check", "--workbook", "fan.xls"}, u8"可疑标注.txt", 1},
        {{"check", "--workbook", "fan.xlsx", "--format", "json"}, u8"可疑标注.json", 1},
        {{"query", "产品上市", "--errors", "--workbook", "fan.xlsx"}, u8"查询结果.txt", 0},
    };
    for (const Case& c : cases) {
        const std::string context = c.args[0] + " " + c.args.back();
        // The report as the program makes it with all the memory it wants.
        std::vector<std::string> to_stdout = c.args;
        to_stdout.push_back("--stdout");
        ASSERT_EQ(run(to_stdout, {.out = "whole.txt", .err = "err.txt"}).status, c.status)
            << context;
        const std::string whole = read_bytes("whole.txt");
        EXPECT_GT(whole.size(), kCap) << context;

        const Ran capped = run_capped(c.args);
        EXPECT_EQ(capped.status, c.status) << context << ": " << capped.err;
        EXPECT_TRUE(read_bytes(std::filesystem::path(u8"data") / c.report) == whole) << context;
        std::filesystem::remove_all("data");
    }
}

TEST_F(CliUnderMemoryCap, ACellPastTheBoundIsTooLargeNamingTheCell) {
    // One 8 MiB shared string as the record of 300 rows: refused before the rows are walked.
    testsupport::write_bytes(
        u8"eight.xlsx",
        testsupport::fan_out_xlsx("<t>" + std::string(std::size_t{8} << 20, 'a') + "</t>", 300));
    const Ran ran = run_capped({"check", "--workbook", "eight.xlsx"});
    EXPECT_EQ(ran.status, 2);
    EXPECT_NE(ran.err.find("cell E2 (shared string 0) holds more than 65,535 characters"),
              std::string::npos)
        << ran.err;
    const std::string report = read_bytes(std::filesystem::path(u8"data") / u8"可疑标注.txt");
    EXPECT_NE(report.find("打开失败"), std::string::npos) << report.substr(0, 200);
}

// A sheet of as many rows as a sheet holds, each giving a finding (an ID and a title, no record)
// to the check and to the query for errors: a file of a few megabytes whose findings take more
// memory than the cap allows. The IDs differ, or the sheet would deflate like a bomb.
std::vector<std::uint8_t> many_findings_workbook() {
    std::string rows;
    for (std::uint64_t r = 1; r <= 1'048'576; ++r) {
        rows += "<row><c><v>" + std::to_string(r * 7919 % 1000003) +
                "</v></c><c/><c/><c/><c/><c/><c t=\"s\"><v>0</v></c></row>";
    }
    // The rows put into the sheet's part as they are, for speed.
    std::vector<testsupport::ZipMember> parts = testsupport::xlsx_parts(
        {.sheets = {{.name = "标注", .rows = "<row/>"}}, .shared_strings = {"<t>产品上市</t>"}});
    for (testsupport::ZipMember& part : parts)
        if (const std::size_t at = part.data.find("<row/>"); at != std::string::npos)
            part.data.replace(at, 6, rows);
    return testsupport::write_zip(parts);
}

TEST_F(CliUnderMemoryCap, MemoryRunningOutIsTooLargeWithTheFailureReport) {
    testsupport::write_bytes(u8"many.xlsx", many_findings_workbook());
    write_faulty_workbook(u8"small.xls", 3, "甲公司");
    const auto too_large = [](const std::string& err) {
        return err.find("many.xlsx: the workbook is too large for the memory available\n") !=
               std::string::npos;
    };

    // One workbook, its report into the report directory and onto standard output.
    Ran ran = run_capped({"check", "--workbook", "many.xlsx"});
    EXPECT_EQ(ran.status, 2);
    EXPECT_TRUE(too_large(ran.err)) << ran.err;
    const std::string report = read_bytes(std::filesystem::path(u8"data") / u8"可疑标注.txt");
    EXPECT_NE(report.find("打开失败"), std::string::npos) << report.substr(0, 200);

    ran = run_capped({"query", "产品上市", "--errors", "--workbook", "many.xlsx", "--stdout"});
    EXPECT_EQ(ran.status, 2);
    EXPECT_TRUE(too_large(ran.err)) << ran.err;
    EXPECT_EQ(read_bytes("out.txt"), "0 \t 打开失败\r\n\r\n");

    // Many workbooks: the one too large says so, the other is checked as ever.
    ran = run_capped(
        {"check", "--workbook", "many.xlsx", "--workbook", "small.xls", "--out", "many"});
    EXPECT_EQ(ran.status, 2);
    EXPECT_TRUE(too_large(ran.err)) << ran.err;
    EXPECT_NE(
        read_bytes(std::filesystem::path(u8"many") / u8"many" / u8"可疑标注.txt").find("打开失败"),
        std::string::npos);
    EXPECT_NE(
        read_bytes(std::filesystem::path(u8"many") / u8"small" / u8"可疑标注.txt").find("甲公司"),
        std::string::npos);
}

}  // namespace
