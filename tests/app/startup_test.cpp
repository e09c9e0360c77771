/*
 * Runs program start-up in a scratch working directory and checks what the user would meet: boxes,
 * dialogs, opened pages and report files. The fixture tests call app::start() with a recording
 * desktop and a local server, press the window's buttons, and often compare report bytes with what
 * the checking and reports functions give for the same workbook. Later tests use the real desktop
 * and app::run(), where a timer-driven User answers the modal boxes that would otherwise block.
 * The working directory is shared state: start-up moves it into the workbook's folder, so relative
 * paths mean something else afterwards.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <functional>
#include <optional>

#include "app/invocation.h"
#include "app/main_window.h"
#include "canned_server.h"
#include "checking/full_check.h"
#include "checking/query.h"
#include "fixtures.h"
#include "reports/check_report.h"
#include "reports/query_report.h"
#include "reports/statistics_report.h"
#include "user_input.h"

#if defined(__unix__) && !defined(__APPLE__)
#include "support/fake_xdg_open.h"
#endif

namespace {

namespace fs = std::filesystem;

// A folder as Qt spells it, with / between the names on every system.
QString qt_spelling(const fs::path& folder) {
    return QDir::fromNativeSeparators(app::to_qstring(folder));
}

// Start-up in a scratch working directory, the update check asking a local server.
class Startup : public testing::Test {
  protected:
    // The default answer is version "1", for which no box is expected. A test that wants the
    // upgrade question replaces the answer with "2", and has to do so before app::start() sends
    // the request.
    void SetUp() override {
        server.answer("/data/version", {apptest::CannedServer::Kind::reply, "200 OK", "1", {}});
        settings.versionUrl = server.url("/data/version");
        settings.releaseUrl = QUrl(QStringLiteral("https://example.com/release"));
    }

    // Buttons are found by their Qt object name in the current window, so window must not be null;
    // tests assert that before the first click. In these tests button1 writes 可疑标注.txt, button2
    // 数据现况.txt and button3 查询结果.txt, each under data.
    void click(const char* button) {
        apptest::click(window->findChild<QPushButton*>(QString::fromLatin1(button)));
    }

    // Members are destroyed in reverse order, so the window goes first, while the recorder, the
    // server and the scratch folder still exist. Keep window last when adding members.
    apptest::ScratchDir scratch;
    apptest::CannedServer server;
    app::UpdateSettings settings;
    apptest::RecordingDesktop recorder;
    std::unique_ptr<QWidget> window;
};

// A missing workbook is reported by a null window together with one box. The server must not have
// been asked either: the update check belongs to a start that succeeded.
TEST_F(Startup, WithoutTheWorkbookWarnsAndCreatesNothing) {
    window = app::start(settings, recorder.desktop());
    EXPECT_EQ(window, nullptr);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::warning);
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("警告"));
    EXPECT_EQ(recorder.boxes[0].text, QStringLiteral("data_check.xls文件未找到"));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(Startup, ShowsTheWindowBeforeTheUpdateServerAnswers) {
    apptest::write_workbook({{"1", "甲公司推出新品", "甲公司##新品##正##600001", "产品上市"}});
    // A held reply leaves the request open until release_held(), which gives the test a gap in
    // which the question has been asked but not answered.
    server.answer("/data/version", {apptest::CannedServer::Kind::held, "200 OK", "2", {}});
    bool window_shown_during_box = false;
    // window is captured by reference and is assigned only when app::start() has returned. A box
    // opened during start-up would therefore find it null and leave the flag false.
    recorder.while_box_open = [&](const apptest::Box&) {
        window_shown_during_box = window && window->isVisible();
    };
    window = app::start(settings, recorder.desktop());
    ASSERT_NE(window, nullptr);
    app::show_main_window(*window);
    ASSERT_TRUE(apptest::wait_for([&] { return server.requests() == 1; }, 30000));
    // Asked, not answered: the window is there and works.
    EXPECT_TRUE(recorder.boxes.empty());
    click("button2");
    EXPECT_EQ(recorder.opened_files.size(), 1u);

    server.release_held();
    ASSERT_TRUE(apptest::wait_for([&] { return !recorder.boxes.empty(); }, 30000));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("升级提示"));
    EXPECT_TRUE(window_shown_during_box);
    EXPECT_EQ(recorder.opened_urls, std::vector<QUrl>{settings.releaseUrl});
    // Still one request after the click, the answer and the box, so none of them asks the server
    // again.
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(Startup, WindowClosedBeforeTheUpdateAnswerTakesTheQuestionAlong) {
    apptest::write_workbook({});
    server.answer("/data/version", {apptest::CannedServer::Kind::held, "200 OK", "2", {}});
    window = app::start(settings, recorder.desktop());
    ASSERT_NE(window, nullptr);
    // The request has to be in flight before the window goes, otherwise the test would only show
    // that a question never sent gets no answer.
    ASSERT_TRUE(apptest::wait_for([&] { return server.requests() == 1; }, 30000));
    ASSERT_EQ(server.held(), 1);
    window.reset();
    // The question has hung up: there is nobody left to hear an answer.
    ASSERT_TRUE(apptest::wait_for([&] { return server.held() == 0; }, 30000));
    // Runs whatever is still queued, so a late answer would have its chance to open a box before
    // the checks below say there was none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_TRUE(recorder.opened_urls.empty());
}

TEST_F(Startup, CreatesTheReportDirectoryBeforeAnUnreachableServerIsAsked) {
    apptest::write_workbook({});
    // Nothing listens at this address, so the request fails and the failure is told in a 网络异常 box.
    settings.versionUrl = apptest::unused_local_url();
    bool data_there = false;
    // The box is the first visible sign of the failed request. Looking for data while it is open
    // shows that the directory was there by then and does not depend on the server.
    recorder.while_box_open = [&](const apptest::Box&) { data_there = fs::is_directory(u8"data"); };
    window = app::start(settings, recorder.desktop());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(apptest::wait_for([&] { return !recorder.boxes.empty(); }, 30000));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("网络异常"));
    EXPECT_TRUE(data_there);
}

TEST_F(Startup, ReportsFollowTheWorkbookAsItIsSaved) {
    apptest::write_workbook({{"1", "甲公司推出新品", "甲公司##新品##正##600001", "产品上市"},
                             {"2", "乙公司", "乙公司##新品##负", "产品上市"}});
    window = app::start(settings, recorder.desktop());
    ASSERT_NE(window, nullptr);
    click("button1");
    EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"),
              reports::render_check_report(checking::check_workbook(), {}));

    apptest::write_workbook({{"3", "丙公司", "丙公司##丙##中##600003", "利润公布"}});
    // The expected result is taken from the rewritten file, while the window was built from the
    // earlier rows. A window that kept its first result would write a report about rows 1 and 2
    // instead of row 3.
    const checking::CheckResult now = checking::check_workbook();
    click("button1");
    click("button2");
    // Both buttons are pressed before anything is waited for; the files may be read only once the
    // checks have ended.
    ASSERT_TRUE(apptest::wait_for_checks());
    EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"),
              reports::render_check_report(now, {}));
    EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"数据现况.txt"),
              reports::render_statistics_report(now));
    EXPECT_TRUE(recorder.boxes.empty());  // published version 1: nothing to say
}

// An unreadable workbook is treated differently from a missing one: the user is warned with the
// reason, but still gets a window, and the check report then carries the failure text.
TEST_F(Startup, ExplainsAnUnreadableWorkbookBeforeTheWindowAndStillGivesIt) {
    struct FileCase {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    const FileCase cases[] = {
        {"Folder", [] { fs::create_directory(u8"data_check.xls"); }, "它不是一个文件"},
        {"Encrypted",
         [] {
             fs::copy_file(fs::path(DATACHECK_FIXTURES_DIR) / "encrypted.xls", u8"data_check.xls");
         },
         "已加密"},
    };
    // Each pass clears what the last one left. The folder made first has to go before the
    // encrypted file can be copied to the same name, and the box list is emptied so that a size of
    // 1 counts this pass alone.
    for (const FileCase& file : cases) {
        SCOPED_TRACE(file.name);
        fs::remove_all(u8"data_check.xls");
        file.make();
        recorder.boxes.clear();
        // No widget count can be -1, so the comparison with 0 below also fails if the callback
        // never ran.
        qsizetype windows_during_box = -1;
        recorder.while_box_open = [&](const apptest::Box&) {
            windows_during_box = QApplication::topLevelWidgets().size();
        };
        window = app::start(settings, recorder.desktop());
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("警告"));
        EXPECT_TRUE(recorder.boxes[0].text.contains(QString::fromUtf8(file.reason)))
            << recorder.boxes[0].text.toStdString();
        EXPECT_EQ(windows_during_box, 0);
        click("button1");
        EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"),
                  "0 \t 打开失败，请检查data_check.xls是否存在\r\n\r\n");
        // The window must be gone before the next pass, because that pass counts top-level widgets
        // while its box is open and expects 0.
        window.reset();
    }
}

TEST_F(Startup, UnreadableWorkbookGivenIsNamedInTheFailureReports) {
    apptest::write_bytes(u8"坏.xlsx", "not a workbook");
    // The last argument holds what the command line asked for: first whether to ask for a workbook
    // in a dialog, then the optional file or folder given.
    window = app::start(settings, recorder.desktop(), {false, fs::path(u8"坏.xlsx")});
    ASSERT_NE(window, nullptr);
    click("button1");
    click("button2");
    // The failure text uses the name of the file given, here 坏.xlsx, where a start without one
    // names data_check.xls.
    EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"),
              "0 \t 打开失败，请检查坏.xlsx是否存在\r\n\r\n");
    EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"数据现况.txt"),
              "\t\t标题\t正\t中\t负\t异常\t\t共计\r\n打开失败，请检查坏.xlsx是否存在\r\n");
}

// Start-up may create data but must not replace or touch what already has that name. Even a plain
// file in its place, which rules out a report directory, still gives a window and no box at this
// point.
TEST_F(Startup, LeavesAnExistingEntryNamedDataAlone) {
    apptest::write_workbook({});
    struct DataCase {
        const char* name;
        bool directory;
    };
    for (const DataCase& existing : {DataCase{"PlainFile", false}, DataCase{"Directory", true}}) {
        SCOPED_TRACE(existing.name);
        fs::remove_all(u8"data");
        // What has to survive depends on the case: an earlier report inside the directory, or the
        // plain file called data itself.
        const fs::path kept =
            existing.directory ? fs::path(u8"data") / u8"可疑标注.txt" : fs::path(u8"data");
        if (existing.directory) fs::create_directory(u8"data");
        apptest::write_bytes(kept, "earlier");
        // The time is compared as well as the bytes, so that rewriting the file with the same
        // content would be noticed too.
        const auto written = fs::last_write_time(kept);

        window = app::start(settings, recorder.desktop());
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(recorder.boxes.empty());
        EXPECT_EQ(fs::is_directory(u8"data"), existing.directory);
        EXPECT_EQ(apptest::read_bytes(kept), "earlier");
        EXPECT_EQ(fs::last_write_time(kept), written);
    }
}

// Rows that give a different check report from those of another_rows().
std::vector<apptest::Row> some_rows() {
    // Both rows are in 产品上市, the subcategory that QueriesTheFileGiven asks for, and another_rows()
    // has none in it. A query that read the wrong workbook would not find row 1.
    return {{"1", "甲公司推出新品", "甲公司##新品##正##600001", "产品上市"},
            {"2", "乙公司", "乙公司##新品##负", "产品上市"}};
}
std::vector<apptest::Row> another_rows() {
    return {{"3", "丙公司", "丙公司##丙##中##600003", "利润公布"}};
}

// Gives the expected report without going through the window. A relative path is resolved against
// the current directory, so call this before app::start() moves to another folder.
std::string check_report_of(const fs::path& workbook) {
    return reports::render_check_report(checking::check_workbook(workbook), {});
}

struct FolderCase {
    const char* name;
    bool absolute;
};

TEST_F(Startup, WorksInTheFolderGivenWhereverItWasStarted) {
    for (const FolderCase& given : {FolderCase{"Relative", false}, FolderCase{"Absolute", true}}) {
        SCOPED_TRACE(given.name);
        // The previous pass left the process inside its own folder. Without this step the relative
        // folder below would be created inside that one.
        fs::current_path(scratch.path());
        // Each case has its own subfolder, so the second pass cannot find the data directory or
        // the workbook of the first. The parent's name has a space and Chinese characters in it to
        // try both.
        const fs::path folder = fs::path(u8"标注 文件夹") / given.name;
        fs::create_directories(folder);
        apptest::write_workbook(some_rows(), folder / u8"data_check.xls");
        const std::string expected = check_report_of(folder / u8"data_check.xls");

        window = app::start(settings, recorder.desktop(),
                            {false, given.absolute ? fs::absolute(folder) : folder});
        ASSERT_NE(window, nullptr);
        // Start-up makes the given folder the current directory, which is why the data path read
        // below is relative to it and why no data may appear where the program was started.
        EXPECT_TRUE(fs::equivalent(fs::current_path(), scratch.path() / folder));
        click("button1");
        EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"), expected);
        EXPECT_FALSE(fs::exists(scratch.path() / u8"data"));
        EXPECT_TRUE(recorder.boxes.empty());
    }
}

TEST_F(Startup, ReadsTheFileGivenByAnyNameInItsFolder) {
    // A data_check.xls beside it must not be what is read.
    struct FileCase {
        const char* folder;
        const char* name;
    };
    for (const FileCase& given : {FileCase{"一", "本周 标注.xls"}, FileCase{"二", "book.xlsx"}}) {
        SCOPED_TRACE(given.name);
        fs::current_path(scratch.path());
        // The names are UTF-8 in plain char strings. Building a path straight from char would use
        // the system's narrow encoding on Windows, so they go through path_from_utf8().
        const fs::path folder = app::path_from_utf8(given.folder);
        fs::create_directories(folder);
        const fs::path file = folder / app::path_from_utf8(given.name);
        apptest::write_workbook(another_rows(), folder / u8"data_check.xls");
        apptest::write_workbook(some_rows(), file);
        const std::string expected = check_report_of(file);
        // Guards the test itself: if both workbooks gave the same report, the comparison after the
        // click would pass even with the wrong file read.
        ASSERT_NE(expected, check_report_of(folder / u8"data_check.xls"));

        window = app::start(settings, recorder.desktop(), {false, file});
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(fs::equivalent(fs::current_path(), scratch.path() / folder));
        click("button1");
        EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"), expected);
        EXPECT_TRUE(recorder.boxes.empty());
    }
}

TEST_F(Startup, ReadsDataCheckXlsxWhenThereIsNoDataCheckXls) {
    apptest::write_workbook(some_rows(), u8"data_check.xlsx");
    const std::string expected = check_report_of(u8"data_check.xlsx");
    ASSERT_NE(expected, check_report_of(u8"missing.xls"));
    window = app::start(settings, recorder.desktop());
    ASSERT_NE(window, nullptr);
    click("button1");
    EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"), expected);
    EXPECT_TRUE(recorder.boxes.empty());
    // With both there, the .xls is the workbook.
    apptest::write_workbook(another_rows(), u8"data_check.xls");
    window = app::start(settings, recorder.desktop());
    ASSERT_NE(window, nullptr);
    click("button1");
    EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"),
              check_report_of(u8"data_check.xls"));
}

TEST_F(Startup, QueriesTheFileGiven) {
    fs::create_directory(u8"sub");
    apptest::write_workbook(another_rows(), fs::path(u8"sub") / u8"data_check.xls");
    apptest::write_workbook(some_rows(), fs::path(u8"sub") / u8"其他.xls");
    // Start-up moves into sub, so data and 其他.xls are named relative to that folder from here on.
    window = app::start(settings, recorder.desktop(), {false, fs::path(u8"sub") / u8"其他.xls"});
    ASSERT_NE(window, nullptr);
    auto* com2 = window->findChild<QComboBox*>(QStringLiteral("com2"));
    com2->setEditText(QStringLiteral("产品上市"));
    // Ticking var01 alone corresponds to the {1, 0, 0, 0} in the expected query below.
    window->findChild<QCheckBox*>(QStringLiteral("var01"))->setChecked(true);
    click("button3");
    EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"查询结果.txt"),
              reports::render_query_report(
                  checking::query_subcategory({1, 0, 0, 0}, "产品上市", u8"其他.xls")));
    // The comparison above uses the same query code on both sides and would hold for two empty
    // results. This one requires that row 1 was really found.
    EXPECT_NE(apptest::read_bytes(fs::path(u8"data") / u8"查询结果.txt").find("['1']"),
              std::string::npos);
}

// The folder of the file is missing as well. The warning gives the path as it was passed, and a
// failed start must leave the current directory and its contents as they were. Without --ask no
// dialog is offered.
TEST_F(Startup, FileGivenThatIsMissingIsNamedInTheWarning) {
    const fs::path missing = fs::path(u8"没有") / u8"本周.xls";
    window = app::start(settings, recorder.desktop(), {false, missing});
    EXPECT_EQ(window, nullptr);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::warning);
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("警告"));
    EXPECT_EQ(recorder.boxes[0].text, app::to_qstring(missing) + QStringLiteral("文件未找到"));
    EXPECT_TRUE(fs::equivalent(fs::current_path(), scratch.path()));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
    EXPECT_TRUE(recorder.dialog_folders.empty());
    EXPECT_EQ(server.requests(), 0);
}

// Started with --ask, as the desktop entry starts it.
class StartupAsking : public Startup {
  protected:
    // The base SetUp() has to run first, since it sets the addresses that are emptied here. The
    // stored settings outlive a single test, so they are cleared to keep a last folder remembered
    // by one test from deciding where the dialog opens in the next.
    void SetUp() override {
        Startup::SetUp();
        settings.versionUrl = QUrl();
        settings.releaseUrl = QUrl();
        QSettings(QString::fromLatin1(app::kSettingsOrganization),
                  QString::fromLatin1(app::kSettingsApplication))
            .clear();
    }

    std::unique_ptr<QWidget> start_asking(std::optional<fs::path> target = {}) {
        return app::start(settings, recorder.desktop(), {true, std::move(target)});
    }
};

// Asking is only the fallback: with data_check.xls in the current folder, --ask opens no dialog.
TEST_F(StartupAsking, DoesNotAskWhenTheWorkbookIsThere) {
    apptest::write_workbook({});
    window = start_asking();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(recorder.dialog_folders.empty());
    EXPECT_TRUE(recorder.boxes.empty());
}

// With no chosen_workbook set, the recorder answers the dialog as cancelled. Cancelling is the
// user's own decision, so the null window comes without the warning that a start without --ask
// gives. With nothing remembered, the dialog opens in the current folder.
TEST_F(StartupAsking, CancelledDialogEndsTheRunQuietly) {
    window = start_asking();
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(recorder.dialog_folders, std::vector<QString>{QDir::currentPath()});
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(StartupAsking, WorksBesideTheChosenWorkbookAndAsksThereNextTime) {
    fs::create_directories(fs::path(u8"工作") / u8"一月");
    // Made absolute now, because start-up changes the current directory and a relative path would
    // no longer lead to this file in the checks below.
    const fs::path chosen = fs::absolute(fs::path(u8"工作") / u8"一月" / u8"标注.xls");
    apptest::write_workbook(some_rows(), chosen);
    // A data_check.xls beside the chosen file, with different rows, shows that the choice decides
    // what is read and not the default name.
    apptest::write_workbook(another_rows(), chosen.parent_path() / u8"data_check.xls");
    recorder.chosen_workbook = chosen;

    window = start_asking();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(fs::equivalent(fs::current_path(), chosen.parent_path()));
    EXPECT_TRUE(fs::is_directory(chosen.parent_path() / u8"data"));
    click("button1");
    EXPECT_EQ(apptest::read_bytes(fs::path(u8"data") / u8"可疑标注.txt"), check_report_of(chosen));

    // Started from the menu again, in a folder without a workbook.
    window.reset();
    // Back in a folder without a workbook, so that the dialog is needed again. Leaving the chosen
    // folder also lets it be removed further down, as Windows removes no folder that a program
    // works in.
    fs::current_path(scratch.path());
    recorder.chosen_workbook.reset();
    EXPECT_EQ(start_asking(), nullptr);
    ASSERT_EQ(recorder.dialog_folders.size(), 2u);
    // The second dialog opens beside the workbook chosen in the first run, although the program
    // was started in the scratch folder.
    EXPECT_EQ(recorder.dialog_folders[1], qt_spelling(chosen.parent_path()));

    // A remembered folder that has gone is no place to start.
    fs::remove_all(chosen.parent_path());
    EXPECT_EQ(start_asking(), nullptr);
    EXPECT_EQ(recorder.dialog_folders.back(), QDir::currentPath());
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(StartupAsking, AsksInTheFolderGivenWhenItHoldsNoWorkbook) {
    fs::create_directory(u8"空");
    // Remembers a folder that exists and could be used, so the test shows the order of choice: the
    // folder given on the command line comes before the remembered one.
    QSettings(QString::fromLatin1(app::kSettingsOrganization),
              QString::fromLatin1(app::kSettingsApplication))
        .setValue(QString::fromLatin1(app::kLastFolderKey), app::to_qstring(scratch.path()));
    EXPECT_EQ(start_asking(fs::path(u8"空")), nullptr);
    EXPECT_EQ(recorder.dialog_folders, std::vector<QString>{qt_spelling(scratch.path() / u8"空")});
}

// The same missing file that leads to a warning in a plain start leads to the dialog here, and no
// box is shown.
TEST_F(StartupAsking, AsksForAFileGivenThatIsMissing) {
    EXPECT_EQ(start_asking(fs::path(u8"没有.xls")), nullptr);
    EXPECT_EQ(recorder.dialog_folders.size(), 1u);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(Startup, ReportDirectoryThatCannotBeCreatedIsTheReasonAReportCannotBeWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows removes no folder that a program works in";
#endif
    // A working directory that was removed: nothing can be created in it.
    fs::create_directory(u8"gone");
    // The folder has to be entered before it is removed, and is then removed by its full path. The
    // process is left in a directory that no longer has a name, where creating data fails with
    // no_such_file_or_directory.
    fs::current_path(u8"gone");
    fs::remove(scratch.path() / u8"gone");
    settings.versionUrl = QUrl();
    const std::optional<reports::WriteError> failure = app::make_report_dir();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, std::errc::no_such_file_or_directory);

    // The workspace is filled in by hand and the window built directly, so the failure from
    // make_report_dir() reaches the window without a run of app::start().
    app::Workspace workspace;
    workspace.data_dir_failure = failure;
    window = app::build_main_window(apptest::checked(checking::CheckResult{}), recorder.desktop(),
                                    workspace);
    // Writing the report fails here, and that is when the failure kept from start-up is told. The
    // box starts with the file that could not be written, and a further line names the folder that
    // could not be created.
    click("button2");
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_TRUE(recorder.boxes[0].text.startsWith(QStringLiteral("无法写入文件 ")));
    EXPECT_TRUE(recorder.boxes[0].text.endsWith(QStringLiteral("：文件夹不存在")))
        << recorder.boxes[0].text.toStdString();
    EXPECT_TRUE(recorder.boxes[0].text.contains(QStringLiteral("\n启动时未能创建文件夹 ")));
}

}  // namespace

namespace {

// Plays the user of real message boxes and of the real window: closes whatever box is open,
// then the main window once it shows. What it met is kept for the test to check.
struct User {
    // Holds copies, because the box itself is gone by the time the test looks at what was seen.
    struct SeenBox {
        QString title, text;
        QMessageBox::Icon icon;
        bool has_parent;
        QStringList buttons;
    };
    std::vector<SeenBox> boxes;
    struct SeenDialog {
        QString title, folder;
        QStringList filters;
    };
    std::vector<SeenDialog> dialogs;
    QString file_to_pick;  // picked in a file dialog, which is cancelled when this is empty
    bool window_seen = false;
    // The main window is closed once this many boxes have been closed.
    std::size_t boxes_before_closing = 0;
    bool window_shown_during_box = false;
    // Runs on the main window once it shows, before the window is closed.
    std::function<void(QWidget&)> on_window;
    // Declared last and so destroyed first: the timer stops before the lists and callbacks that
    // act() uses go away.
    QTimer timer;

    // A modal box runs its own event loop, and the timer keeps firing in it. That is how act() can
    // close a box while the call that opened it is still waiting, so a User must exist before that
    // call is made.
    User() {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { act(); });
        timer.start(10);
    }

    // Handles one thing on each tick. Modal dialogs and boxes come before the main window, because
    // the window may be visible behind a box and must not be closed while that box waits for an
    // answer.
    void act() {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialogs.push_back(
                {dialog->windowTitle(), dialog->directory().absolutePath(), dialog->nameFilters()});
            if (file_to_pick.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(file_to_pick);
                // accept() is virtual, so the call through QDialog still runs the file dialog's
                // own version with the selected file.
                static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it
            }
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            QStringList buttons;
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            boxes.push_back(
                {box->windowTitle(), box->text(), box->icon(), box->parent() != nullptr, buttons});
            // Set anew for each box, so after several boxes it tells about the last one.
            window_shown_during_box = main_window() != nullptr;
            box->accept();
            return;
        }
        // With the default of 0 the window is closed as soon as it shows. With 1 it stays open on
        // each tick until one box has been closed. A closed window is hidden, so main_window() no
        // longer finds it on the next tick.
        if (QWidget* widget = main_window(); widget && boxes.size() >= boxes_before_closing) {
            window_seen = true;
            if (on_window) on_window(*widget);
            widget->close();
        }
    }

    // Finds the window by its title, since app::run() does not hand it out. A window that is built
    // but not yet shown does not count, and the result is null when none matches.
    static QWidget* main_window() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->windowTitle().startsWith(app::kWindowTitle)) {
                return widget;
            }
        }
        return nullptr;
    }
};

struct BoxCase {
    app::BoxKind kind;
    QMessageBox::Icon icon;
};

TEST(SystemDesktop, BoxesStandAloneAndLeaveNoWindowBehind) {
    for (const BoxCase& expected : {BoxCase{app::BoxKind::information, QMessageBox::Information},
                                    BoxCase{app::BoxKind::warning, QMessageBox::Warning}}) {
        // A new User in each pass starts with an empty list. show_box() returns after the box has
        // been closed, so the list can be read straight away.
        User user;
        app::system_desktop().show_box(expected.kind, QStringLiteral("网络异常"),
                                       QStringLiteral("未能连接到服务器"));
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_EQ(user.boxes[0].title, QStringLiteral("网络异常"));
        EXPECT_EQ(user.boxes[0].text, QStringLiteral("未能连接到服务器"));
        EXPECT_EQ(user.boxes[0].icon, expected.icon);
        EXPECT_FALSE(user.boxes[0].has_parent);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(widget->isVisible()) << widget->metaObject()->className();
        }
    }
}

TEST(SystemDesktop, FileDialogStartsInTheFolderAndOffersEveryKindOfWorkbook) {
    apptest::ScratchDir scratch;
    apptest::write_workbook({}, u8"本周.xlsx");
    // The first pass picks a file by its bare name inside the dialog's folder; the empty name
    // makes User cancel, which has to come back as no value.
    for (const QString& pick : {QStringLiteral("本周.xlsx"), QString()}) {
        User user;
        user.file_to_pick = pick;
        const std::optional<fs::path> chosen =
            app::system_desktop().choose_workbook(app::to_qstring(scratch.path()));
        ASSERT_EQ(user.dialogs.size(), 1u);
        EXPECT_EQ(user.dialogs[0].title, QStringLiteral("选择要检查的工作簿"));
        EXPECT_EQ(user.dialogs[0].folder, qt_spelling(scratch.path()));
        ASSERT_FALSE(user.dialogs[0].filters.isEmpty());
        EXPECT_EQ(user.dialogs[0].filters[0], QStringLiteral("Excel 工作簿 (*.xls *.xlsx *.xlsm)"));
        if (pick.isEmpty()) {
            EXPECT_FALSE(chosen.has_value());
        } else {
            ASSERT_TRUE(chosen.has_value());
            EXPECT_TRUE(fs::equivalent(*chosen, scratch.path() / u8"本周.xlsx"));
        }
    }
}

#if defined(__unix__) && !defined(__APPLE__)
TEST(SystemDesktop, OpenerThatEndsWithAnErrorIsAnsweredNotOpened) {
    apptest::ScratchDir scratch;
    apptest::write_bytes(u8"报告.txt", "report");
    for (const int status : {0, 3, 4}) {
        SCOPED_TRACE(status);
        const testsupport::FakeXdgOpen xdg_open(status);
        // The optional keeps "not answered yet" apart from "answered false", which a plain bool
        // could not do.
        std::optional<bool> opened;
        app::system_desktop().open_file(u8"报告.txt", [&](bool answer) { opened = answer; });
        // Answered through the event loop, once the opener has ended.
        EXPECT_FALSE(opened.has_value());
        ASSERT_TRUE(apptest::wait_for([&] { return opened.has_value(); }, 30000));
        EXPECT_EQ(*opened, status == 0);
        // The file was given by a relative name, but the opener receives its full path, followed
        // by the newline that ends a recorded request.
        EXPECT_EQ(xdg_open.requests(), (scratch.path() / u8"报告.txt").string() + "\n");
    }
}

TEST(SystemDesktop, PageGoesToTheOpenerWithItsFragmentAndIsAnsweredLikeAFile) {
    apptest::ScratchDir scratch;
    apptest::write_bytes(u8"检查结果.html", "page");
    QUrl page = QUrl::fromLocalFile(app::to_qstring(scratch.path() / u8"检查结果.html"));
    // The part after # must reach the opener with the page, so the request has to end in
    // .html#kinds=format,stock.
    page.setFragment(QStringLiteral("kinds=format,stock"));
    for (const int status : {0, 4}) {
        SCOPED_TRACE(status);
        const testsupport::FakeXdgOpen xdg_open(status);
        std::optional<bool> opened;
        app::system_desktop().open_page(page, [&](bool answer) { opened = answer; });
        ASSERT_TRUE(apptest::wait_for([&] { return opened.has_value(); }, 30000));
        EXPECT_EQ(*opened, status == 0);
        const std::string request = xdg_open.requests();
        EXPECT_TRUE(request.starts_with("file:///")) << request;
        EXPECT_TRUE(request.ends_with(".html#kinds=format,stock\n")) << request;
        // The Chinese file name may be percent-encoded in the request, so the text is read back
        // into a QUrl, without its newline, and compared as an address.
        EXPECT_EQ(QUrl(QString::fromUtf8(request).trimmed()), page) << request;
    }
}
#endif

TEST(Run, ShowsTheWindowBeforeTheUpdateBoxAndEndsWhenTheWindowCloses) {
    apptest::ScratchDir scratch;
    apptest::write_workbook({});
    apptest::RecordingDesktop recorder;
    app::Desktop desktop = recorder.desktop();
    // Only the boxes are real here; the rest still goes to the recorder, so a page that was opened
    // would be recorded and not sent to a browser.
    desktop.show_box = app::system_desktop().show_box;
    app::UpdateSettings settings;
    settings.versionUrl = apptest::unused_local_url();

    User user;
    // Keeps the window open until the network box has been met and closed. Closing the window is
    // what lets run() return, so without this the program could end before the box appeared.
    user.boxes_before_closing = 1;
    QStringList edit_menu;
    user.on_window = [&](QWidget& window) {
        auto* com2 = window.findChild<QComboBox*>(QStringLiteral("com2"));
        // The caller owns the menu that createStandardContextMenu() returns. Its texts are
        // collected while run() is still active, because they are expected to be Chinese for that
        // time.
        const std::unique_ptr<QMenu> menu(com2->lineEdit()->createStandardContextMenu());
        for (const QAction* action : menu->actions()) edit_menu << action->text();
    };
    EXPECT_EQ(app::run({}, settings, desktop), 0);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].title, QStringLiteral("网络异常"));
    EXPECT_TRUE(user.window_shown_during_box);
    EXPECT_TRUE(user.window_seen);
    EXPECT_TRUE(recorder.opened_urls.empty());

    // Qt's own texts are Chinese while the program runs: the box's button, the edit menu.
    EXPECT_EQ(user.boxes[0].buttons, QStringList{QStringLiteral("确定")});
    EXPECT_TRUE(edit_menu.contains(QStringLiteral("粘贴(&P)\tCtrl+V")))
        << edit_menu.join(u' ').toStdString();
    EXPECT_TRUE(edit_menu.contains(QStringLiteral("全选\tCtrl+A")));
}

TEST(Run, HelpPrintsTheUsageOrShowsItWithoutAConsoleAndStartsNothing) {
    for (const bool console : {true, false}) {
        SCOPED_TRACE(console);
        apptest::ScratchDir scratch;
        apptest::write_workbook({});
        apptest::RecordingDesktop recorder;
        recorder.console = console;
        const std::vector<std::string> arguments{"--help"};
        // True means the usage was asked for and has been printed. Without a console it returns
        // false, and run() shows the text in a box instead.
        EXPECT_EQ(app::print_usage_if_asked(arguments, recorder.desktop()), console);
        // The call above has printed the usage in the console case. Clearing the list lets the
        // check below count only what run() prints.
        recorder.printed_lines.clear();
        EXPECT_EQ(app::run(arguments, app::UpdateSettings{}, recorder.desktop()), 0);
        const std::string usage = app::usage_text().toStdString();
        if (console) {
            EXPECT_EQ(recorder.printed_lines, std::vector<std::string>{usage});
            EXPECT_TRUE(recorder.boxes.empty());
        } else {
            EXPECT_TRUE(recorder.printed_lines.empty());
            ASSERT_EQ(recorder.boxes.size(), 1u);
            EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::information);
            EXPECT_EQ(recorder.boxes[0].text.toStdString(), usage);
        }
        // A workbook is there, so a start would have created data. Its absence shows that --help
        // stopped the run.
        EXPECT_FALSE(fs::exists(u8"data"));
    }
    // The temporary recorder lives until the end of the whole expression, long enough for the call
    // that uses its desktop.
    EXPECT_FALSE(app::print_usage_if_asked({}, apptest::RecordingDesktop().desktop()));
}

TEST(Run, SaysWhatIsWrongWithTheCommandLineAndStartsNothing) {
    struct UsageCase {
        std::vector<std::string> arguments;
        const char* named;
    };
    // -reverse and --style=fusion are options that QApplication knows itself; here they have to be
    // refused and named. In the second case --ask is accepted and the box must name the argument
    // after it. Two files are refused with a sentence instead of a name.
    for (const UsageCase& usage : {UsageCase{{"-reverse"}, "-reverse"},
                                   UsageCase{{"--ask", "--style=fusion"}, "--style=fusion"},
                                   UsageCase{{"a.xls", "b.xls"}, "只能给出一个"}}) {
        SCOPED_TRACE(usage.named);
        apptest::ScratchDir scratch;
        apptest::write_workbook({});
        apptest::RecordingDesktop recorder;
        // A command line that is not understood ends with 2, while --help and a normal run end
        // with 0.
        EXPECT_EQ(app::run(usage.arguments, app::UpdateSettings{}, recorder.desktop()), 2);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::warning);
        EXPECT_TRUE(recorder.boxes[0].text.contains(QString::fromUtf8(usage.named)));
        EXPECT_TRUE(recorder.boxes[0].text.contains(QStringLiteral("datacheck [--ask]")));
        EXPECT_FALSE(fs::exists(u8"data"));
    }
}

}  // namespace
