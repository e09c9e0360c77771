#include "app/workspace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

// The stamp is how the window tells a save of its workbook from a change to another file of the
// folder: every save must give another stamp, even one of the same size within the same second,
// as a program that saves twice quickly (or a test) makes them.
TEST(FileStamp, EverySaveGivesAnotherStamp) {
    const apptest::ScratchDir scratch;
    const fs::path book = u8"本周 数据.xls";
    struct SaveCase {
        const char* name;
        std::function<void()> save;
    };
    const SaveCase saves[] = {
        {"InPlace", [&] { apptest::write_bytes(book, "second save"); }},
        {"ByRename",
         [&] {
             apptest::write_bytes(u8"~本周 数据.tmp", "third  save");
             fs::rename(u8"~本周 数据.tmp", book);
         }},
    };
    apptest::write_bytes(book, "first  save");
    app::FileStamp before = app::stamp_of(book);
    EXPECT_EQ(before.kind, app::FileStamp::Kind::file);
    EXPECT_EQ(before.size, 11u);
    EXPECT_EQ(app::stamp_of(book), before);
    for (const SaveCase& save : saves) {
        SCOPED_TRACE(save.name);
        // Past the tick of the clock the file system stamps writes with (a few milliseconds),
        // well within a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        save.save();
        const app::FileStamp after = app::stamp_of(book);
        EXPECT_EQ(after.kind, app::FileStamp::Kind::file);
        EXPECT_EQ(after.size, before.size);
        EXPECT_NE(after, before);
        before = after;
    }
}

TEST(FileStamp, TellsMissingFromFoldersAndFiles) {
    const apptest::ScratchDir scratch;
    fs::create_directory(u8"文件夹.xls");
    EXPECT_EQ(app::stamp_of(u8"不在.xls"), app::FileStamp{});
    EXPECT_EQ(app::stamp_of(u8"文件夹.xls").kind, app::FileStamp::Kind::other);
    EXPECT_EQ(app::stamp_of(u8"文件夹.xls").size, 0u);
}

}  // namespace
