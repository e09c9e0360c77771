#include "support/kept_inputs.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/show_cell.h"

namespace testsupport {

namespace {

const char* kind_name(sheet::ErrorKind kind) {
    using K = sheet::ErrorKind;
    switch (kind) {
        case K::NotFound:
            return "NotFound";
        case K::NotRegularFile:
            return "NotRegularFile";
        case K::Unreadable:
            return "Unreadable";
        case K::OtherFormat:
            return "OtherFormat";
        case K::Encrypted:
            return "Encrypted";
        case K::Unsupported:
            return "Unsupported";
        case K::Damaged:
            return "Damaged";
        case K::TooLarge:
            return "TooLarge";
        case K::NoSuchSheet:
            return "NoSuchSheet";
    }
    return "?";
}

}  // namespace

std::vector<KeptInput> kept_inputs(const std::filesystem::path& dir, std::string_view extension) {
    std::vector<KeptInput> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != extension) continue;
        auto expected_path = entry.path();
        expected_path.replace_extension(".expected");
        std::ifstream in(expected_path, std::ios::binary);
        if (!in) throw std::runtime_error("no " + expected_path.string());
        out.push_back({entry.path(), std::string(std::istreambuf_iterator<char>(in),
                                                 std::istreambuf_iterator<char>())});
    }
    std::sort(out.begin(), out.end(),
              [](const KeptInput& a, const KeptInput& b) { return a.file < b.file; });
    return out;
}

std::string reading_of(const sheet::Result<SheetTable>& sheet, const std::string& expected) {
    if (!sheet) {
        std::string reason;
        if (expected.starts_with("refused ")) {
            const std::size_t kind_end = expected.find(' ', 8);
            reason = expected.substr(kind_end + 1, expected.size() - kind_end - 2);
        }
        const sheet::Error& e = sheet.error();
        const bool holds = !reason.empty() && e.message.find(reason) != std::string::npos;
        return std::string("refused ") + kind_name(e.kind) + " " + (holds ? reason : e.message) +
               "\n";
    }
    std::string out =
        "sheet " + std::to_string(sheet->row_count()) + " " + std::to_string(sheet->width()) + "\n";
    for (std::size_t r = 0; r < sheet->row_count(); ++r)
        for (std::size_t c = 0; c < sheet->width(); ++c)
            if (const std::string shown = show(sheet->cell(r, c)); !shown.empty())
                out += std::to_string(r) + " " + std::to_string(c) + " " + shown + "\n";
    return out;
}

}  // namespace testsupport
