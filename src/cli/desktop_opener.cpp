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
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
extern char** environ;
#endif

namespace cli {
namespace {

using reports::utf8;

#if defined(__unix__)
// Why the opener has not opened the file, when it has said so within kOpenerAnswerTime.
std::optional<std::string> opener_failure(pid_t pid) {
    using clock = std::chrono::steady_clock;
    const clock::time_point give_up = clock::now() + kOpenerAnswerTime;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) return std::nullopt;  // not ours to wait for
        if (clock::now() >= give_up) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    if (WIFEXITED(status))
        return "xdg-open ended with status " + std::to_string(WEXITSTATUS(status));
    return "xdg-open ended by signal " + std::to_string(WTERMSIG(status));
}
#endif

}  // namespace

DesktopOpener desktop_opener(std::ostream& err) {
    return [&err](const std::filesystem::path& file) {
#ifdef _WIN32
        const auto code = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecute reports failure as a value of 32 or less.
        if (code > 32) return true;
        err << "datacheck-cli: cannot open " << utf8(file) << '\n';
        return false;
#elif defined(__unix__)
        // xdg-open hands the file to the desktop's associated application; the path goes as an
        // argument of its own, never through a shell. Its exit status says whether it could.
        std::string path = utf8(file);
        char program[] = "xdg-open";
        char* argv[] = {program, path.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
            err << "datacheck-cli: cannot open " << path << ": no xdg-open\n";
            return false;
        }
        if (const std::optional<std::string> failure = opener_failure(pid)) {
            err << "datacheck-cli: cannot open " << path << ": " << *failure << '\n';
            return false;
        }
        return true;
#else
        err << "datacheck-cli: cannot open " << utf8(file)
            << ": --open is not supported on this platform\n";
        return false;
#endif
    };
}

}  // namespace cli
