// Start-up on the 65,536-row workbook up to the moment the window is shown (offscreen
// platform, update check answered "1" by a local server), beside check_workbook in the same run.
// Target: the window shows within check_workbook's time plus 150 ms.
//   startup_bench [WORKBOOK] [Google Benchmark options]
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "app/canned_server.h"  // the tests' local HTTP server
#include "app/desktop.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "app/update_check.h"
#include "bench_workbook.h"
#include "checking/full_check.h"
#include "harness.h"

int main(int argc, char** argv) {
    // Must be set before the QApplication is constructed, because the platform plugin is chosen
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::filesystem::path workbook = std::filesystem::absolute(
        argc > 1 && argv[1][0] != '-' ? std::filesystem::path(argv[1])
                                      : bench::ensure_bench_workbook("bench-data/bench65536.xls"));

    QElapsedTimer qapp_timer;
    qapp_timer.start();
    // The application object is built once and cannot be part of the repeated benchmark, so its
    // time is taken here and added to the start-up median below.
    QApplication application(argc, argv);
    const double qapp_ms = static_cast<double>(qapp_timer.nsecsElapsed()) / 1e6;

    // The program starts beside data_check.xls and reads only that name.
    const std::filesystem::path dir = std::filesystem::absolute("bench-data/startup");
    std::filesystem::create_directories(dir);
    // Overwriting replaces the copy of an earlier run, so the workbook measured is the one chosen
    // above.
    std::filesystem::copy_file(workbook, dir / "data_check.xls",
                               std::filesystem::copy_options::overwrite_existing);
    // From here on relative paths start in this directory, including the "data_check.xls" that the
    // check benchmark opens and any relative output path among the benchmark options.
    std::filesystem::current_path(dir);

    apptest::CannedServer server;
    apptest::CannedServer::Answer one;
    one.body = "1";
    server.answer("/data/version", one);
    // Only the version address is redirected to the local server; the other settings stay stock.
    app::UpdateSettings settings = app::stock_update_settings();
    settings.versionUrl = server.url("/data/version");
    // No callback waits for a person: a message box becomes a line on stderr, the two that receive
    // `answered` reply true at once, and the one that returns a path returns none.
    app::Desktop desktop{
        [](app::BoxKind, const QString& title, const QString&) {
            std::fprintf(stderr, "unexpected message box: %s\n", title.toUtf8().constData());
        },
        [](const std::filesystem::path&, std::function<void(bool)> answered) { answered(true); },
        [](const QUrl&, std::function<void(bool)> answered) { answered(true); },
        [](const QUrl&) {},
        [](const QString&) { return std::optional<std::filesystem::path>(); },
        [](std::string_view) {}};

    volatile std::size_t sink = 0;
    // Five repetitions each, in place of the default seven.
    std::map<std::string, double> ms = bench::median_ms(
        argc, argv,
        {{"check_workbook", [&] { sink = checking::check_workbook("data_check.xls").rows; }, 5},
         {"startup",
          [&] {
              // Every iteration starts from nothing and destroys its window at the end, so the
              // measured time includes the teardown.
              std::unique_ptr<QWidget> window = app::start(settings, desktop);
              app::show_main_window(*window);
              // Processes events until the window is exposed or the wait times out. A timeout is
              // only logged, and its waiting time stays in the measurement.
              if (!QTest::qWaitForWindowExposed(window.get()))
                  std::fprintf(stderr, "window not exposed\n");
          },
          5}});
    (void)sink;
    const double check = ms["check_workbook"];
    const double startup = ms["startup"];
    std::printf("%-34s %9.2f ms\n", "check_workbook", check);
    std::printf("%-34s %9.2f ms\n", "QApplication construction", qapp_ms);
    // The target is a difference, not a ratio, so print_ratio does not fit. With a start-up of 400
    // ms, a construction of 30 ms and a check of 300 ms, the total is 430 ms, which is 130 ms over
    // the check and within the 150.
    const double total = startup + qapp_ms;
    std::printf("%-34s %9.2f ms  = check_workbook + %.1f ms (target <= + 150 ms)%s\n",
                "start-up until the window shows", total, total - check,
                total - check <= 150 ? "" : "  MISSED");
    return 0;
}
