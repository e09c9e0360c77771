#include "cli/desktop_opener.h"

#include <ostream>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <shellapi.h>
#include <windows.h>
#endif

namespace cli {
namespace {

std::string utf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

reports::Opener desktop_opener(std::ostream& err) {
    return [&err](const std::filesystem::path& file) {
#ifdef _WIN32
        const auto code = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecute reports failure as a value of 32 or less.
        if (code <= 32) err << "datacheck-cli: note: could not open " << utf8(file) << '\n';
#else
        // Starting a program needs calls this portable build does not use; say where it is.
        err << "datacheck-cli: note: --open is not supported on this platform; the report is "
            << utf8(file) << '\n';
#endif
    };
}

}  // namespace cli
