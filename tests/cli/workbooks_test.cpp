#include "workbooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

struct FolderCase {
    const char* name;
    Paths workbooks;
    std::vector<std::string> folders;
};

TEST(ReportFolders, FileNameUnlessSharedThenThePathFromTheCommonFolder) {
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
        for (const fs::path& f : folders) names.push_back(testsupport::utf8(f.generic_u8string()));
        EXPECT_EQ(names, c.folders) << c.name;
    }
}

class ListWorkbooks : public testsupport::WorkingDirTest {
  protected:
    static void touch(const fs::path& file) {
        if (file.has_parent_path()) fs::create_directories(file.parent_path());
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
    for (const char* file : {"in/b.xlsx", "in/A.XLS", "in/c.xls", "in/notes.txt", "in/~$c.xls",
                             "in/sub/deep.xls", "in/sub/more/deeper.xlsx"})
        touch(file);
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
    const cli::WorkbookList list =
        cli::list_workbooks(Paths{"b.txt", "missing.xls", "in", "./in/a.xls", "empty"}, false);
    // Any name that is no folder is the reader's to judge, whatever its extension.
    EXPECT_EQ(names(list), (std::vector<std::string>{"b.txt", "missing.xls", "in/a.xls"}));
    ASSERT_EQ(list.problems.size(), 1u);
    EXPECT_NE(list.problems[0].find("empty"), std::string::npos) << list.problems[0];
}

}  // namespace
