// datacheck-cli as a real process: what only a process shows (its standard output, a limit on
// the size of the files it writes, many of them at once on one report directory).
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

#include "support/test_files.h"
#include "support/xls_writer.h"

namespace {

using testsupport::CellSpec;
using testsupport::entry_names;
using testsupport::read_bytes;

// Where the child's standard output goes: a file, or nowhere at all (the descriptor closed).
struct Io {
    std::optional<std::filesystem::path> out = std::nullopt;
    std::filesystem::path err = {};
    std::optional<rlim_t> file_size_limit = std::nullopt;  // RLIMIT_FSIZE, with SIGXFSZ ignored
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

}  // namespace
