/*
 * Checks how workbook paths become report folders and how command-line arguments become a list of
 * workbooks. The ReportFolders tests pass path lists to cli::report_folders and compare the answer
 * by position, first with exact names and then, for random mixes with no written answer, with the
 * rules in expect_sound alone. Those paths are plain text with no files made for them. The
 * ListWorkbooks tests do create files, at relative paths, and look at both the workbooks and the
 * problems that cli::list_workbooks returns.
 */
#include "workbooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// folders[i] is the folder expected for workbooks[i], with '/' between its parts.
struct FolderCase {
    const char* name;
    Paths workbooks;
    std::vector<std::string> folders;
};

TEST(ReportFolders, FileNameUnlessSharedThenThePathFromTheCommonFolder) {
    // A clash adds parent folders only as far as needed: the two data_check files share /w/team,
    // so they become annotator07/data_check and annotator08/data_check, while other.xls keeps its
    // bare stem. Where only the extension differs, parents can't help, so a.xls and a.xlsx keep
    // their extensions and b.xls is still b.
    const std::vector<FolderCase> cases = {
        {"names of their own", {"/w/a.xls", "/w/sub/b.xlsx"}, {"a", "b"}},
        {"one name in two folders",
         {"/w/team/annotator07/data_check.xls", "/w/team/annotator08/data_check.xls",
          "/w/other.xls"},
         {"annotator07/data_check", "annotator08/data_check", "other"}},
        {"one folder inside the other",
         {"/w/a/data_check.xls", "/w/a/b/data_check.xls"},
         {"data_check", "b/data_check"}},
        {"names that differ only in case, as one on Windows",
         {"/w/a/Data_Check.xls", "/w/b/data_check.XLS"},
         {"a/Data_Check", "b/data_check"}},
        {"only the extension differs",
         {"/w/a.xls", "/w/a.xlsx", "/w/b.xls"},
         {"a.xls", "a.xlsx", "b"}},
        {"relative names", {u8"x/标注.xls", u8"y/标注.xls"}, {"x/标注", "y/标注"}},
    };
    for (const FolderCase& c : cases) {
        const Paths folders = cli::report_folders(c.workbooks);
        std::vector<std::string> names;
        // The generic form has '/' as separator on Windows too, and UTF-8 lets the Chinese names
        // compare with the literals.
        for (const fs::path& f : folders) names.push_back(testsupport::utf8(f.generic_u8string()));
        EXPECT_EQ(names, c.folders) << c.name;
    }
}

// What every set of folders must be, whatever the names: each part a folder name that stays
// below the report directory (never empty, ".", ".." or dots alone, which Windows reads as
// the folder itself), no two alike in any case, and none in the summary's place.
void expect_sound(const Paths& workbooks, const Paths& folders, const std::string& context) {
    // A fatal failure here leaves only this helper; the calling test goes on.
    ASSERT_EQ(folders.size(), workbooks.size()) << context;
    std::set<std::string> seen;
    for (const fs::path& folder : folders) {
        const std::string name = folder.generic_string();
        // Walking the parts one by one catches a name such as b/.., which as a whole does contain
        // a letter.
        for (const fs::path& part : folder) {
            const std::string text = part.generic_string();
            EXPECT_NE(text.find_first_not_of(". "), std::string::npos) << context << ": " << name;
        }
        std::string folded = name;
        // tolower needs a value that fits unsigned char, and a plain char may be negative for
        // bytes above 0x7F.
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(seen.insert(folded).second) << context << ": " << name << " twice";
        // Without a '/' find gives npos and substr keeps the whole name. Only the first part
        // matters: b/SUMMARY.json.xls lies inside b, so it can't take the place of summary.json.
        EXPECT_NE(folded.substr(0, folded.find('/')), "summary.json") << context;
    }
}

TEST(ReportFolders, StayBelowTheReportDirectoryAndApartFromEachOther) {
    // A path that ends in '/' has an empty file name, hence "_". A.xls and a.xls share one parent
    // and one extension, so the second gets ~2. In the last case annotator07 is itself a report
    // folder, and 可疑标注.txt is the name of a report file in it, so the workbooks with that stem
    // keep their .xls.
    const std::vector<FolderCase> cases = {
        {"stems that are no folder of their own",
         {"/w/...xls", "/w/..xlsx", "/w/.xls", "/w/missing/", "/w/....xls"},
         {"...xls", "..xlsx", ".xls", "_", "....xls"}},
        {"a stem that is another's file name",
         {"/w/a.xls", "/w/a.xlsx", "/w/a.xls.xlsx"},
         {"a.xls", "a.xlsx", "a.xls.xlsx"}},
        {"file names that differ only in case", {"/w/A.xls", "/w/a.xls"}, {"A.xls", "a.xls~2"}},
        {"names that differ in case beyond ASCII",
         {"/w/x/Äpfel.xls", "/w/y/äpfel.xls"},
         {"x/Äpfel", "y/äpfel"}},
        {"names that differ in bytes that are not UTF-8",
         {"/w/a\xfe.xls", "/w/a\xff.xls"},
         {"a\xfe", "a\xff"}},
        {"a stem that Windows would end without its dot",
         {"/w/a..xls", "/w/a.xls"},
         {"a..xls", "a.xls"}},
        {"the summary's name",
         {"/w/summary.json.xlsx", "/w/b/SUMMARY.json.xls"},
         {"summary.json.xlsx", "b/SUMMARY.json.xls"}},
        {"a report's name inside another's folder",
         {"/w/t/annotator07.xls", "/w/t/annotator07/可疑标注.txt.xls",
          "/w/u/annotator07/可疑标注.txt.xls"},
         {"annotator07", "t/annotator07/可疑标注.txt.xls", "u/annotator07/可疑标注.txt.xls"}},
    };
    for (const FolderCase& c : cases) {
#ifdef _WIN32
        // A narrow string names a Windows path in the ANSI code page, not in UTF-8: the cases
        // with other bytes than ASCII run where names are bytes.
        const auto ascii = [](const std::string& text) {
            return std::all_of(text.begin(), text.end(),
                               [](char b) { return static_cast<unsigned char>(b) < 0x80; });
        };
        if (!std::all_of(c.folders.begin(), c.folders.end(), ascii)) continue;
#endif
        const Paths folders = cli::report_folders(c.workbooks);
        std::vector<std::string> names;
        // Raw bytes are compared here, because a name such as a\xfe is not valid UTF-8.
        for (const fs::path& f : folders) names.push_back(f.generic_string());
        EXPECT_EQ(names, c.folders) << c.name;
        expect_sound(c.workbooks, folders, c.name);
    }
}

TEST(ReportFolders, AnyMixOfAwkwardNamesGivesSoundFolders) {
    // The stem of a.xls~2.xls is a.xls~2, the very name that telling A.xls and a.xls apart can
    // produce, so the mixes also set a numbered name against a real one.
    const std::vector<std::string> names = {"a.xls",
                                            "A.xls",
                                            "a.xlsx",
                                            "a.XLS.xlsx",
                                            "a.xls.xlsx",
                                            "a..xls",
                                            "a.",
                                            "...xls",
                                            "..xlsx",
                                            ".xls",
                                            "summary.json.xlsx",
                                            "summary.json",
                                            "a.xls~2.xls",
                                            "a/",
                                            "b/a.xls",
                                            "B/a.xls",
                                            "b/c/a.xls",
                                            "b/a.xls~2",
                                            "annotator07.xls"};
    // A fixed seed and the generator's raw output, with no distribution in between, give the same
    // mixes on different platforms, so a failure can be repeated.
    std::mt19937 random(15);
    for (int round = 0; round < 300; ++round) {
        Paths workbooks;
        std::string context;
        for (const std::string& name : names) {
            // Round 0 takes the full list without drawing a number; later rounds keep about one
            // name in three.
            if (round > 0 && random() % 3 != 0) continue;
            workbooks.push_back(fs::path("/w") / name);
            context += name + " ";
        }
        if (workbooks.empty()) continue;
        expect_sound(workbooks, cli::report_folders(workbooks), context);
    }
}

class ListWorkbooks : public testsupport::WorkingDirTest {
  protected:
    static void touch(const fs::path& file) {
        // A bare name such as b.txt has an empty parent path, which is no directory to create.
        if (file.has_parent_path()) fs::create_directories(file.parent_path());
        // The content is no workbook, so a file can be listed here only if its content is not
        // judged.
        std::ofstream(file) << "x";
    }
    static std::vector<std::string> names(const cli::WorkbookList& list) {
        std::vector<std::string> out;
        for (const fs::path& w : list.workbooks)
            out.push_back(testsupport::utf8(w.generic_u8string()));
        return out;
    }
};

TEST_F(ListWorkbooks, FolderGivesItsXlsAndXlsxFilesSortedByName) {
    // A.XLS must be found in spite of its case, while ~$c.xls, the kind of owner file Excel leaves
    // beside an open workbook, must not.
    for (const char* file : {"in/b.xlsx", "in/A.XLS", "in/c.xls", "in/notes.txt", "in/~$c.xls",
                             "in/sub/deep.xls", "in/sub/more/deeper.xlsx"})
        touch(file);
    // A directory with a workbook's extension must be missing from both lists.
    fs::create_directories("in/folder.xls");

    const cli::WorkbookList flat = cli::list_workbooks(Paths{"in"}, false);
    EXPECT_EQ(names(flat), (std::vector<std::string>{"in/A.XLS", "in/b.xlsx", "in/c.xls"}));
    EXPECT_TRUE(flat.problems.empty());

    const cli::WorkbookList deep = cli::list_workbooks(Paths{"in"}, true);
    EXPECT_EQ(names(deep),
              (std::vector<std::string>{"in/A.XLS", "in/b.xlsx", "in/c.xls", "in/sub/deep.xls",
                                        "in/sub/more/deeper.xlsx"}));
}

TEST_F(ListWorkbooks, FilesAsNamedOnceEachAndEmptyFoldersSaidSo) {
    touch("in/a.xls");
    touch("b.txt");
    fs::create_directories("empty");
    // "in" yields in/a.xls first, so ./in/a.xls, the same file spelled differently, adds nothing.
    const cli::WorkbookList list =
        cli::list_workbooks(Paths{"b.txt", "missing.xls", "in", "./in/a.xls", "empty"}, false);
    // Any name that is no folder is the reader's to judge, whatever its extension.
    EXPECT_EQ(names(list), (std::vector<std::string>{"b.txt", "missing.xls", "in/a.xls"}));
    // One problem in total also means that b.txt and missing.xls raised none.
    ASSERT_EQ(list.problems.size(), 1u);
    EXPECT_NE(list.problems[0].find("empty"), std::string::npos) << list.problems[0];
}

}  // namespace
