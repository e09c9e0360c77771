/*
 * Checks the report text in memory and then the writing of report files. The first tests build
 * text through the append functions, collect and a ReportOutput, and compare it byte for byte,
 * line ends included. The WriteReport tests work below dir() and look at the folder as well as the
 * outcome. A WriteOutcome that tests true is a failure, so success is checked with EXPECT_FALSE.
 * Where a write has to fail with a report or workbook in place, the tests check that the old bytes
 * remain, that no extra name is in the folder, and that the opener did not run.
 */
#include "reports/report_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <new>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "report_test_util.h"

namespace {

using testsupport::entry_names;

using reports_test::kWorkbook;
using reports_test::read_bytes;

TEST(ReportDir, DataBelowTheBaseOrTheWorkingDirectory) {
    EXPECT_EQ(reports::report_dir(), std::filesystem::path("data"));
    EXPECT_EQ(reports::report_dir("/srv/work"), std::filesystem::path("/srv/work") / "data");
}

TEST(AppendText, EveryLineFeedBecomesCrLfAndNothingElseChanges) {
    // Each line feed gains its carriage return whatever stands before it, so text that already has
    // CR LF line ends comes out with one carriage return too many: pass in text with bare line
    // feeds.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"abc", "abc"},
        {"a\nb", "a\r\nb"},
        {"\n\n", "\r\n\r\n"},
        {"a\r\nb", "a\r\r\nb"},  // a carriage return already there is kept as it is
        {"a\rb", "a\rb"},
        {"甲\n乙\t丙", "甲\r\n乙\t丙"},
    };
    for (const auto& [text, bytes] : cases) {
        std::string report;
        reports::append_text(report, text);
        EXPECT_EQ(report, bytes);
    }
}

TEST(PrintErrorList, NumbersEveryItemFromZeroThenAnEmptyLine) {
    std::vector<std::string> list = {"标注格式错误:"};
    for (int k = 1; k <= 10; ++k) list.push_back("行" + std::to_string(k));
    // Item 3 has a line feed of its own. Its second line gets no number and the next item is still
    // 4, so the numbers count items, not lines.
    list[3] = "两行\n文字";
    const std::string report =
        reports::collect([&](reports::ReportOutput& out) { reports::print_error_list(list, out); });
    const std::string expected =
        "0 \t 标注格式错误:\r\n"
        "1 \t 行1\r\n"
        "2 \t 行2\r\n"
        "3 \t 两行\r\n文字\r\n"
        "4 \t 行4\r\n"
        "5 \t 行5\r\n"
        "6 \t 行6\r\n"
        "7 \t 行7\r\n"
        "8 \t 行8\r\n"
        "9 \t 行9\r\n"
        "10 \t 行10\r\n"
        "\r\n";
    EXPECT_EQ(report, expected);
}

TEST(PrintErrorList, HeadingLineInBytes) {
    const std::string report = reports::collect([](reports::ReportOutput& out) {
        reports::print_error_list(std::vector<std::string>{"标注格式错误:"}, out);
    });
    // Given as bytes so that a tab cannot pass for spaces: the digit 0, a space, a tab, a space.
    // The heading is six characters of 3 bytes and a colon, 19 bytes, and the last four bytes end
    // the item's line and the empty line.
    std::string expected = "\x30\x20\x09\x20";
    expected += "标注格式错误:";
    expected += "\x0D\x0A\x0D\x0A";
    EXPECT_EQ(report, expected);
    EXPECT_EQ(report.size(), 4u + 19u + 4u);
}

TEST(ReportOutput, HandsOnPiecesNoLargerThanItsChunkWithTheBytesUnchanged) {
    // Each way of putting text in, with pieces that fill the chunk unevenly: a piece that would
    // not fit sends what is held first, so the buffer never grows into fresh memory.
    constexpr std::size_t kChunk = 1000;
    using Put = std::function<void(reports::ReportOutput&, std::size_t, std::string_view)>;
    // Pairs one way of putting text in with a function that builds the same bytes in a plain
    // string. Only the numbered item uses the index; the others take it so that all share one
    // signature.
    struct Case {
        const char* name;
        Put put;
        std::function<void(std::string&, std::size_t, std::string_view)> expected;
    };
    const std::vector<Case> cases = {
        {"put", [](auto& out, std::size_t, std::string_view t) { out.put(t); },
         [](std::string& s, std::size_t, std::string_view t) { s += t; }},
        {"text", [](auto& out, std::size_t, std::string_view t) { out.text(t); },
         [](std::string& s, std::size_t, std::string_view t) { reports::append_text(s, t); }},
        {"line", [](auto& out, std::size_t, std::string_view t) { out.line(t); },
         [](std::string& s, std::size_t, std::string_view t) { reports::append_line(s, t); }},
        {"numbered item",
         [](auto& out, std::size_t k, std::string_view t) { out.numbered_item(k, t); },
         [](std::string& s, std::size_t k, std::string_view t) {
             reports::append_numbered_item(s, k, t);
         }},
    };
    for (const Case& c : cases) {
        reports_test::RecordedOutput recorded(kChunk);
        std::string expected;
        // 37 and 301 have no common factor, so the sizes run through every value from 0 to 300.
        // Every third piece is all line feeds and may double: k = 3 puts in 111 bytes and, but for
        // put, gets 222. Even 300 line feeds, with a number and a line end, stay below one chunk.
        for (std::size_t k = 0; k < 400; ++k) {
            // 0 to 300 bytes, some with line feeds that become CR LF.
            std::string piece((k * 37) % 301, k % 3 == 0 ? '\n' : 'x');
            c.put(recorded.out, k, piece);
            c.expected(expected, k, piece);
        }
        // Hands on what is still held since the last piece; without it the end of the text would
        // be lacking from joined.
        recorded.out.finish();
        const std::vector<std::size_t>& handed = recorded.handed;
        const std::string& joined = recorded.joined;
        EXPECT_EQ(joined, expected) << c.name;
        ASSERT_FALSE(handed.empty()) << c.name;
        EXPECT_LE(*std::max_element(handed.begin(), handed.end()), kChunk) << c.name;
        // With at most 1000 bytes in a piece, the total takes more pieces than it has whole
        // thousands: 2500 bytes need at least three.
        EXPECT_GT(handed.size(), expected.size() / kChunk) << c.name;
    }
}

class WriteReport : public reports_test::TempDir {};

TEST_F(WriteReport, ReplacesAnEarlierFileWholeThenOpensIt) {
    const auto file = dir() / u8"可疑标注.txt";
    // The earlier file is the longer one, 1000 bytes against 5, so any end left over from it would
    // show below. The opener may be empty, as here.
    ASSERT_FALSE(reports::write_report(file, std::string(1000, 'x'), kWorkbook, {}));
    std::vector<std::string> seen;
    const reports::Opener opener = [&](const std::filesystem::path& opened) {
        // Opened only after the file is closed: its whole content is there.
        seen.push_back(read_bytes(opened));
        EXPECT_EQ(opened, file);
    };
    EXPECT_FALSE(reports::write_report(file, "新\r\n", kWorkbook, opener));
    // A single entry also proves that the opener ran exactly once.
    EXPECT_EQ(seen, std::vector<std::string>{"新\r\n"});
    EXPECT_EQ(read_bytes(file), "新\r\n");
}

TEST_F(WriteReport, MissingDirectoryIsAnErrorNamingTheFileAndNothingIsOpened) {
    const auto file = dir() / "gone" / u8"数据现况.txt";
    bool opened = false;
    const reports::WriteOutcome failed = reports::write_report(
        file, "x", kWorkbook, [&](const std::filesystem::path&) { opened = true; });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->file, file);
    EXPECT_FALSE(failed->reason.empty());
    EXPECT_FALSE(opened);
    // The write must report the missing folder, not create it to get round the error.
    EXPECT_FALSE(std::filesystem::exists(dir() / "gone"));
}

TEST_F(WriteReport, DirectoryInPlaceOfTheFileIsAnError) {
    const auto file = dir() / u8"查询结果.txt";
    std::filesystem::create_directory(file);
    EXPECT_TRUE(reports::write_report(file, "x", kWorkbook, {}));
}

// A write that stops part way, as on a full disk: only the first `room` bytes reach the file.
reports::WriteStep disk_full_after(std::size_t room) {
    // Takes the place of the plain write. substr stops at the end of the piece, so a larger room
    // writes all of it and the step still fails. An error of the real write is returned first, so
    // a true fault is not hidden behind the made one. The room holds for each call, not for the
    // file as a whole.
    return [room](reports::NewFile& file, std::string_view bytes) {
        if (std::error_code ec = file.write(bytes.substr(0, room))) return ec;
        return std::make_error_code(std::errc::no_space_on_device);
    };
}

TEST_F(WriteReport, FailedWriteLeavesTheEarlierReportAsItWasAndNoTemporaryFile) {
    const auto file = dir() / u8"可疑标注.txt";
    const std::string earlier = "0 \t 旧报告\r\n\r\n";
    // A line is 24 bytes: 4 up to the text, 18 for its six characters, 2 for the line end. The
    // loop therefore stops at 417 lines, 10008 bytes, and the last room is 10007.
    std::string report;
    while (report.size() < 10000) report += "1 \t 标注内容错误\r\n";
    // Nothing written; cut inside a UTF-8 character, as a full disk left it; all but one byte.
    for (const std::size_t room : {std::size_t{0}, std::size_t{4096}, report.size() - 1}) {
        for (const bool with_earlier : {false, true}) {
            const std::string context = std::to_string(room) + (with_earlier ? " earlier" : "");
            // The pass before may have left the earlier report here. Removing a name that does not
            // exist is no error.
            std::filesystem::remove(file);
            if (with_earlier) {
                ASSERT_FALSE(reports::write_report(file, earlier, kWorkbook, {}));
            }
            bool opened = false;
            const reports::WriteOutcome failed = reports::write_report(
                file, report, kWorkbook, [&](const std::filesystem::path&) { opened = true; },
                disk_full_after(room));
            ASSERT_TRUE(failed) << context;
            EXPECT_EQ(failed->file, file) << context;
            EXPECT_EQ(failed->code, std::errc::no_space_on_device) << context;
            EXPECT_FALSE(failed->reason.empty()) << context;
            EXPECT_FALSE(opened) << context;
            if (with_earlier) {
                // The whole folder is compared, since a temporary file left behind would not show
                // in the report's own bytes.
                EXPECT_EQ(entry_names(dir()), std::vector<std::string>{"可疑标注.txt"}) << context;
                EXPECT_EQ(read_bytes(file), earlier) << context;
            } else {
                EXPECT_EQ(entry_names(dir()), std::vector<std::string>{}) << context;
            }
        }
    }
}

TEST_F(WriteReport, MemoryRunningOutWhileTheReportIsMadeLeavesTheEarlierReport) {
    const auto file = dir() / u8"可疑标注.txt";
    const std::string earlier = "0 \t 旧报告\r\n\r\n";
    ASSERT_FALSE(reports::write_report(file, earlier, kWorkbook, {}));
    // Three chunks reach the temporary file as they are made; then memory runs out.
    const reports::MakeReport make = [](reports::ReportOutput& out) {
        // Pieces of exactly one chunk, so that nothing is left in the buffer when the exception
        // comes and the count below is exact.
        for (int k = 0; k < 3; ++k) out.put(std::string(reports::ReportOutput::kChunk, 'x'));
        // This must not escape from write_report: it comes back as an outcome that out_of_memory
        // recognises.
        throw std::bad_alloc();
    };
    std::size_t written = 0;
    // Counts the bytes and passes them to the real write. The total shows that the failure came
    // after writing had begun, which is the case where an earlier report could be harmed.
    const reports::WriteStep counted = [&](reports::NewFile& new_file, std::string_view bytes) {
        written += bytes.size();
        return new_file.write(bytes);
    };
    bool opened = false;
    const reports::WriteOutcome failed = reports::write_report(
        file, make, kWorkbook, [&](const std::filesystem::path&) { opened = true; }, counted);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(reports::out_of_memory(*failed));
    EXPECT_EQ(written, 3 * reports::ReportOutput::kChunk);
    EXPECT_FALSE(opened);
    EXPECT_EQ(entry_names(dir()), std::vector<std::string>{"可疑标注.txt"});
    EXPECT_EQ(read_bytes(file), earlier);
}

TEST_F(WriteReport, NameThatLeadsToTheWorkbookIsRefusedAndTheWorkbookKept) {
    struct Case {
        const char* name;
        // Makes the workbook's content and the names in folder d; gives {report, workbook}.
        std::function<std::pair<std::filesystem::path, std::filesystem::path>(
            const std::filesystem::path& d)>
            make;
        // Last and with a default, so that cases without symbolic links can leave it out.
        bool needs_symlinks = false;
    };
    const auto workbook_at = [](const std::filesystem::path& path) {
        testsupport::write_bytes(path, {'x', 'l', 's'});
    };
    // In each case the two paths lead to one file. Comparing them as text would find only the
    // first; the others differ in spelling or in name.
    const std::vector<Case> cases = {
        {"same name",
         [&](const std::filesystem::path& d) {
             workbook_at(d / u8"可疑标注.txt");
             return std::pair{d / u8"可疑标注.txt", d / u8"可疑标注.txt"};
         }},
        {"same file, another spelling",
         [&](const std::filesystem::path& d) {
             workbook_at(d / u8"可疑标注.txt");
             std::filesystem::create_directory(d / "sub");
             return std::pair{d / u8"可疑标注.txt", d / "sub" / ".." / u8"可疑标注.txt"};
         }},
        {"hard link",
         [&](const std::filesystem::path& d) {
             workbook_at(d / "book.xls");
             std::filesystem::create_hard_link(d / "book.xls", d / u8"可疑标注.txt");
             return std::pair{d / u8"可疑标注.txt", d / "book.xls"};
         }},
        {"symbolic link at the report's name",
         [&](const std::filesystem::path& d) {
             workbook_at(d / "book.xls");
             // A relative target is looked up from the link's own folder, so this leads to
             // book.xls in d whatever the working directory is.
             std::filesystem::create_symlink("book.xls", d / u8"可疑标注.txt");
             return std::pair{d / u8"可疑标注.txt", d / "book.xls"};
         },
         true},
        {"workbook is a link to the report's name",
         [&](const std::filesystem::path& d) {
             workbook_at(d / u8"可疑标注.txt");
             std::filesystem::create_symlink(u8"可疑标注.txt", d / "book.xls");
             return std::pair{d / u8"可疑标注.txt", d / "book.xls"};
         },
         true},
    };
    const bool symlinks = testsupport::symlinks_work(dir());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // create_symlink would throw where links cannot be made, so those cases are left out there
        // and the rest still run.
        if (c.needs_symlinks && !symlinks) continue;
        // A folder for each case, because they use the same names for different kinds of entry.
        const auto d = dir() / std::to_string(i);
        std::filesystem::create_directory(d);
        const auto [file, workbook] = c.make(d);
        // Taken after the case is set up and before the write, so any difference later is the
        // write's doing.
        const std::vector<std::string> names = entry_names(d);
        bool opened = false;
        const reports::WriteOutcome failed =
            reports::write_report(file, "0 \t 报告\r\n\r\n", workbook,
                                  [&](const std::filesystem::path&) { opened = true; });
        EXPECT_TRUE(failed) << c.name;
        // An if rather than an ASSERT: a case that fails does not end the loop, and an empty
        // outcome is not dereferenced.
        if (failed) {
            EXPECT_EQ(failed->code, reports::Refusal::is_the_workbook) << c.name;
            EXPECT_NE(failed->reason.find("workbook"), std::string::npos) << failed->reason;
        }
        EXPECT_FALSE(opened) << c.name;
        EXPECT_EQ(read_bytes(workbook), "xls") << c.name;
        EXPECT_EQ(entry_names(d), names) << c.name;  // no temporary file left
    }
}

TEST_F(WriteReport, LinkOrFifoAtTheReportsNameIsReplacedNeverFollowedOrOpened) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& report)> make;
    };
    // Filled by what the system offers: the link cases where links work, the FIFO outside Windows.
    // With neither, the loop below has nothing to run.
    std::vector<Case> cases;
    if (testsupport::symlinks_work(dir()))
        cases = {
            {"link to another file",
             [&](const std::filesystem::path& report) {
                 std::filesystem::create_symlink("other.txt", report);
             }},
            {"dangling link",
             [&](const std::filesystem::path& report) {
                 std::filesystem::create_symlink("missing.txt", report);
             }},
        };
#ifndef _WIN32
    cases.push_back({"FIFO", [](const std::filesystem::path& report) {
                         // ASSERT returns from this lambda only, so the loop goes on even if the
                         // FIFO could not be made.
                         ASSERT_EQ(mkfifo(report.c_str(), 0600), 0);
                     }});
#endif
    testsupport::write_bytes(dir() / "other.txt", {'o'});
    const auto file = dir() / u8"数据现况.txt";
    for (const Case& c : cases) {
        // remove takes away a link itself and not what it leads to, so other.txt lasts through all
        // the cases.
        std::filesystem::remove(file);
        c.make(file);
        // Runs on a thread of its own because opening a FIFO for writing blocks until there is a
        // reader. Called directly, such a write would hang the test instead of failing it.
        auto written = std::async(std::launch::async,
                                  [&] { return reports::write_report(file, "新", kWorkbook, {}); });
        if (written.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << ": the write waits on the entry at the report's name";
#ifndef _WIN32
            // A reader lets a writer blocked on a FIFO go on, so the test ends.
            const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
            // The reader stays open until the write is over; closed sooner, it would leave the
            // writer with a pipe nobody reads, which raises SIGPIPE.
            written.wait();
            if (reader >= 0) ::close(reader);
#endif
        }
        EXPECT_FALSE(written.get()) << c.name;
        // Reading anything but a plain file here could wait for ever.
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) {
            ADD_FAILURE() << c.name << ": the entry at the report's name was kept";
            continue;
        }
        EXPECT_EQ(read_bytes(file), "新") << c.name;
        EXPECT_EQ(read_bytes(dir() / "other.txt"), "o") << c.name;
        // A write through the dangling link would have created missing.txt, which would show up in
        // this list.
        EXPECT_EQ(entry_names(dir()), (std::vector<std::string>{"other.txt", "数据现况.txt"}))
            << c.name;
    }
}

}  // namespace
