#include "desktop_opener.h"

#include <ostream>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>  // needs windows.h before it
#elif defined(__unix__)
#include <spawn.h>
#include <unistd.h>
extern char** environ;
#endif

namespace cli {
namespace {

using reports::utf8;

}  // namespace

reports::Opener desktop_opener(std::ostream& err) {
    return [&err](const std::filesystem::path& file) {
#ifdef _WIN32
        const auto code = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecute reports failure as a value of 32 or less.
        if (code <= 32) err << "datacheck-cli: note: could not open " << utf8(file) << '\n';
#elif defined(__unix__)
        // xdg-open hands the file to the desktop's associated application; the path goes as an
        // argument of its own, never through a shell. Not waited for: the viewer may take its
        // time, and the command is done once the report is handed over.
        std::string path = utf8(file);
        char program[] = "xdg-open";
        char* argv[] = {program, path.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
            err << "datacheck-cli: note: could not open " << path << " (no xdg-open)\n";
#else
        err << "datacheck-cli: note: --open is not supported on this platform; the report is "
            << utf8(file) << '\n';
#endif
    };
}

}  // namespace cli
