#include "workbooks.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "reports/report_file.h"

namespace cli {
namespace {

using reports::utf8;

namespace fs = std::filesystem;

// ASCII letters folded, so that names differing only in case count as one, as on Windows.
std::string folded(const fs::path& path) {
    std::string s = utf8(path);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool is_workbook_name(const fs::path& file) {
    const std::string extension = folded(file.extension());
    return (extension == ".xls" || extension == ".xlsx") && !utf8(file).starts_with("~$");
}

// The workbooks in a folder, sorted by their path from it.
template <class Iterator>
void scan(const fs::path& folder, Iterator entries, std::error_code ec, WorkbookList& list) {
    std::vector<fs::path> found;
    for (; entries != Iterator(); entries.increment(ec)) {
        std::error_code kind_error;
        if (!entries->is_directory(kind_error) && is_workbook_name(entries->path().filename()))
            found.push_back(entries->path());
    }
    if (ec) {
        list.problems.push_back("cannot read the folder " + utf8(folder) + ": " + ec.message());
    } else if (found.empty()) {
        list.problems.push_back("no workbook (.xls, .xlsx) in the folder " + utf8(folder));
    }
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) { return a.u8string() < b.u8string(); });
    list.workbooks.insert(list.workbooks.end(), found.begin(), found.end());
}

fs::path absolute_path(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

// The path from the folder, or from the top when no folder is shared (two drives on Windows).
fs::path path_from(const fs::path& folder, const fs::path& absolute) {
    if (!folder.empty()) return absolute.lexically_relative(folder);
    std::string drive = utf8(absolute.root_name());
    std::erase(drive, ':');
    return fs::path(std::u8string(drive.begin(), drive.end())) / absolute.relative_path();
}

// The longest leading run of folders that every path shares.
fs::path common_folder(const std::vector<fs::path>& folders) {
    fs::path common = folders.front();
    for (const fs::path& folder : folders) {
        fs::path shared;
        auto a = common.begin();
        auto b = folder.begin();
        for (; a != common.end() && b != folder.end() && *a == *b; ++a, ++b) shared /= *a;
        common = shared;
    }
    return common;
}

}  // namespace

WorkbookList list_workbooks(std::span<const fs::path> named, bool recursive) {
    WorkbookList list;
    constexpr auto options = fs::directory_options::skip_permission_denied;
    for (const fs::path& name : named) {
        std::error_code ec;
        if (!fs::is_directory(name, ec)) {
            list.workbooks.push_back(name);
        } else if (recursive) {
            fs::recursive_directory_iterator entries(name, options, ec);
            scan(name, std::move(entries), ec, list);
        } else {
            fs::directory_iterator entries(name, options, ec);
            scan(name, std::move(entries), ec, list);
        }
    }
    // A workbook named twice is checked once.
    std::set<fs::path> seen;
    std::erase_if(list.workbooks,
                  [&](const fs::path& w) { return !seen.insert(absolute_path(w)).second; });
    return list;
}

std::vector<fs::path> report_folders(std::span<const fs::path> workbooks) {
    std::vector<fs::path> folders;
    std::map<std::string, std::vector<std::size_t>> by_name;
    for (std::size_t k = 0; k < workbooks.size(); ++k) {
        folders.push_back(workbooks[k].stem());
        by_name[folded(folders.back())].push_back(k);
    }
    for (const auto& [name, sharing] : by_name) {
        if (sharing.size() < 2) continue;
        std::vector<fs::path> parents;
        for (std::size_t k : sharing) parents.push_back(absolute_path(workbooks[k]).parent_path());
        const fs::path common = common_folder(parents);
        std::map<std::string, int> uses;
        for (std::size_t k : sharing) {
            const fs::path relative = path_from(common, absolute_path(workbooks[k]));
            folders[k] = relative.parent_path() / relative.stem();
            ++uses[folded(folders[k])];
        }
        // Only the extension tells them apart: a.xls and a.xlsx in one folder.
        for (std::size_t k : sharing)
            if (uses[folded(folders[k])] > 1)
                folders[k] = path_from(common, absolute_path(workbooks[k]));
    }
    return folders;
}

}  // namespace cli
