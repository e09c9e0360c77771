#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

class QObject;

namespace app {

// Watches the workbook and its folder for as long as owner lives, and calls settled once the
// workbook has stayed unchanged for settle_time after a change: a save in place, a save that
// writes a new file and renames it over the old one, a removal and a new file. The watch follows
// each new file of that name. Changes to other files of the folder call settled as well; telling
// them apart is the caller's business (stamp_of).
void watch_workbook(QObject& owner, const std::filesystem::path& workbook,
                    std::chrono::milliseconds settle_time, std::function<void()> settled);

}  // namespace app
