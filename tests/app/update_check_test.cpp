/*
 * Covers the update check at two levels: the parser that turns a response body into an optional
 * version digit, and the whole check run against a canned server. For each server case the fixture
 * prepares addresses and a recording desktop, the test installs one answer, check_and_wait runs
 * the check until its callback, and expect compares the recorded boxes and opened addresses with
 * the outcome. Further tests cover an unreachable address, settings without a version address, and
 * the stock settings.
 */
#include "app/update_check.h"
#include "app/startup.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <optional>

#include "canned_server.h"
#include "fixtures.h"

namespace {

using apptest::CannedServer;

// An empty version means the body must be refused. Zero is a real result, so "0.5" expects 0 and
// not an empty optional.
struct BodyCase {
    const char* name;
    QByteArray body;
    std::optional<int> version;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name in its
    // messages instead of the raw bytes of the object.
    friend void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }
};

class PublishedVersion : public testing::TestWithParam<BodyCase> {};

TEST_P(PublishedVersion, ReadsTheFirstCharacterAsADecimalDigit) {
    EXPECT_EQ(app::published_version(GetParam().body), GetParam().version);
}

// The first character gives the version, yet the whole body must be valid UTF-8: "25" gives 2,
// while "2\xFF" gives nothing although it starts with a good digit. The byte order mark is a
// literal of its own because a hex escape swallows every hex digit after it, so a "2" written
// directly behind \xBF would become part of that escape. Case names become test names, so they
// must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PublishedVersion,
    testing::Values(
        BodyCase{"Two", "2", 2}, BodyCase{"NinePointNine", "9.9", 9},
        BodyCase{"TwentyFive", "25", 2}, BodyCase{"OnePointNine", "1.9", 1},
        BodyCase{"Ten", "10", 1}, BodyCase{"ZeroPointFive", "0.5", 0},
        BodyCase{"LineEndAfterDigit", "3\r\n", 3},
        BodyCase{"FullWidthTwo", "\xEF\xBC\x92", 2},              // U+FF12
        BodyCase{"ArabicIndicSeven", "\xD9\xA7", 7},              // U+0667
        BodyCase{"MathematicalBoldFour", "\xF0\x9D\x9F\x92", 4},  // U+1D7D2, a surrogate pair
        BodyCase{"KawiTwo", "\xF0\x91\xBD\x92", 2},  // U+11F52, a digit since Unicode 15
        BodyCase{"LeadingSpace", " 2", std::nullopt},
        BodyCase{"LeadingLineFeed", "\n2", std::nullopt},
        BodyCase{"ByteOrderMark",
                 "\xEF\xBB\xBF"
                 "2",
                 std::nullopt},
        BodyCase{"Letter", "v2", std::nullopt}, BodyCase{"Sign", "+2", std::nullopt},
        BodyCase{"Point", ".5", std::nullopt},
        BodyCase{"SuperscriptTwo", "\xC2\xB2", std::nullopt},  // a number, but no decimal digit
        BodyCase{"RomanNumeralTwo", "\xE2\x85\xA1", std::nullopt},
        BodyCase{"Empty", "", std::nullopt}, BodyCase{"InvalidByteLater", "2\xFF", std::nullopt},
        BodyCase{"CutSequenceAtEnd", "2\xE4\xB8", std::nullopt},
        BodyCase{"EncodedSurrogate", "2\xED\xA0\x80", std::nullopt},
        BodyCase{"OverlongSlash", "2\xC0\xAF", std::nullopt},
        BodyCase{"Latin1Digit", "\xB2", std::nullopt}),
    [](const testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

// Runs the update check as start-up does and waits for its end, its box closed.
void check_and_wait(const app::UpdateSettings& settings, const app::Desktop& desktop) {
    QObject owner;
    QEventLoop loop;
    // Needed in case the callback runs before check_for_update returns: quit() does nothing to a
    // loop that has not started, so exec() would then wait for ever.
    bool done = false;
    app::check_for_update(app::version, settings, desktop, owner, [&] {
        done = true;
        loop.quit();
    });
    // This wait has no limit of its own; it ends only when the check calls back.
    if (!done) loop.exec();
}

// The three visible results: a box followed by the release page, nothing at all, or a box about
// the network with no page opened.
enum class Outcome { newer, silent, failure };

struct ServerCase {
    const char* name;
    CannedServer::Answer answer;
    Outcome outcome;
    friend void PrintTo(const ServerCase& c, std::ostream* out) { *out << c.name; }
};

// The last member, left empty here, carries extra header lines, each with its own line end, as the
// redirect case shows.
CannedServer::Answer ok(QByteArray body) {
    return {CannedServer::Kind::reply, "200 OK", std::move(body), {}};
}

const QByteArray kVersionPath = "/data/version";

class UpdateCheck : public testing::TestWithParam<ServerCase> {
  protected:
    void SetUp() override {
        // Installed for every case but asked for only after a redirect, so the redirect case can
        // reach "newer" only by following its Location header.
        server.answer("/moved/data/version", ok("2"));
        settings.versionUrl = server.url(kVersionPath);
        settings.releaseUrl = QUrl(QStringLiteral("https://example.com/release"));
        // The real bound is 10 s; a shorter one keeps the endless body's case quick.
        settings.overall_limit = std::chrono::milliseconds(2500);
    }

    // A failed ASSERT_EQ leaves only this function, which keeps boxes[0] from being read when no
    // box was recorded; the calling test still goes on to its remaining checks.
    void expect(Outcome outcome) {
        switch (outcome) {
            case Outcome::silent:
                EXPECT_TRUE(recorder.boxes.empty());
                break;
            case Outcome::newer:
                ASSERT_EQ(recorder.boxes.size(), 1u);
                EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::information);
                EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("升级提示"));
                EXPECT_EQ(recorder.boxes[0].text, QStringLiteral("新的版本已经发布"));
                break;
            case Outcome::failure:
                ASSERT_EQ(recorder.boxes.size(), 1u);
                EXPECT_EQ(recorder.boxes[0].kind, app::BoxKind::information);
                EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("网络异常"));
                EXPECT_EQ(recorder.boxes[0].text, QStringLiteral("未能连接到服务器"));
                break;
        }
        if (outcome == Outcome::newer) {
            EXPECT_EQ(recorder.opened_urls, std::vector<QUrl>{settings.releaseUrl});
        } else {
            EXPECT_TRUE(recorder.opened_urls.empty());
        }
    }

    CannedServer server;
    app::UpdateSettings settings;
    apptest::RecordingDesktop recorder;
};

TEST_P(UpdateCheck, AnswersTheServer) {
    server.answer(kVersionPath, GetParam().answer);
    bool release_opened_before_box_closed = false;
    // Looks at the opened addresses while the box is still up. The page must follow the closing of
    // the box, so the flag has to stay false; it also stays false in cases that show no box.
    recorder.while_box_open = [&](const apptest::Box&) {
        release_opened_before_box_closed = !recorder.opened_urls.empty();
    };
    check_and_wait(settings, recorder.desktop());
    expect(GetParam().outcome);
    EXPECT_FALSE(release_opened_before_box_closed);
    // A request whose connection closed unanswered is resent by Qt itself before the check can
    // stop it; what counts there is that the second answer is not taken.
    if (GetParam().answer.kind != CannedServer::Kind::hang_up_first) {
        // A redirect costs two requests, the first address and the one it points to. Any other
        // case costs one, which also shows that a failed check is not tried again.
        const int asked = GetParam().answer.status.startsWith("302") ? 2 : 1;
#ifdef _WIN32
        // Under wine the loopback has now and then lost an answer to the server's close, and Qt
        // resent that request by itself (seen once in several runs); never more than once.
        EXPECT_GE(server.requests(), asked);
        EXPECT_LE(server.requests(), asked + 1);
#else
        EXPECT_EQ(server.requests(), asked);
#endif
    }
}

// The body starts with a valid 2 and goes on with plain zeros, so its size alone decides: 65536
// bytes are accepted and 65537 are a failure.
QByteArray large_body(qsizetype size) {
    QByteArray body(size, '0');
    body[0] = '2';
    return body;
}

// The 404 and 500 answers carry a good "2", so only their status can make them fail. Versions
// compare by first digit: "25" counts as 2 and is newer, "10" counts as 1 and is silent. The table
// therefore depends on app::version being one that 2 exceeds and 1 does not; a change of that
// version can call for new expectations here.
INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateCheck,
    testing::Values(
        ServerCase{"Two", ok("2"), Outcome::newer},
        ServerCase{"NinePointNine", ok("9.9"), Outcome::newer},
        ServerCase{"TwentyFive", ok("25"), Outcome::newer},
        ServerCase{"OnePointNine", ok("1.9"), Outcome::silent},
        ServerCase{"Ten", ok("10"), Outcome::silent},
        ServerCase{"ZeroPointFive", ok("0.5"), Outcome::silent},
        ServerCase{"FullWidthTwo", ok("\xEF\xBC\x92"), Outcome::newer},
        ServerCase{"LeadingSpace", ok(" 2"), Outcome::failure},
        ServerCase{"ByteOrderMark",
                   ok("\xEF\xBB\xBF"
                      "2"),
                   Outcome::failure},
        ServerCase{"Letter", ok("a"), Outcome::failure},
        ServerCase{"EmptyBody", ok(""), Outcome::failure},
        ServerCase{"DigitThenInvalidUtf8", ok("2\xC3\x28"), Outcome::failure},
        ServerCase{
            "NotFound", {CannedServer::Kind::reply, "404 Not Found", "2", {}}, Outcome::failure},
        ServerCase{"ServerError",
                   {CannedServer::Kind::reply, "500 Internal Server Error", "2", {}},
                   Outcome::failure},
        ServerCase{
            "RedirectToGoodAnswer",
            {CannedServer::Kind::reply, "302 Found", {}, "Location: /moved/data/version\r\n"},
            Outcome::newer},
        ServerCase{"LargestBodyAllowed", ok(large_body(64 * 1024)), Outcome::newer},
        ServerCase{"BodyPastTheLimit", ok(large_body(64 * 1024 + 1)), Outcome::failure},
        ServerCase{
            "AcceptsAndSendsNothing", {CannedServer::Kind::silent, {}, {}, {}}, Outcome::failure},
        ServerCase{"HangsUpThenAnswersTwo",
                   {CannedServer::Kind::hang_up_first, "200 OK", "2", {}},
                   Outcome::failure},
        ServerCase{"SlowEndlessBody", {CannedServer::Kind::drip, {}, {}, {}}, Outcome::failure}),
    [](const testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

TEST(UpdateCheckWithoutServer, SaysTheServerIsOutOfReach) {
    apptest::RecordingDesktop recorder;
    app::UpdateSettings settings;
    settings.versionUrl = apptest::unused_local_url();
    check_and_wait(settings, recorder.desktop());
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("网络异常"));
    EXPECT_EQ(recorder.boxes[0].text, QStringLiteral("未能连接到服务器"));
    EXPECT_TRUE(recorder.opened_urls.empty());
}

// A missing version address must not be reported as a network failure, unlike an address nobody
// answers. The release address is set all the same, so that a page opened by mistake would have
// something to show in opened_urls.
TEST(UpdateCheckWithoutAddress, AsksNobodyAndSaysNothing) {
    apptest::RecordingDesktop recorder;
    app::UpdateSettings settings;  // the addresses of a build that set none
    settings.releaseUrl = QUrl(QStringLiteral("https://example.com/release"));
    check_and_wait(settings, recorder.desktop());
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_TRUE(recorder.opened_urls.empty());
}

TEST(UpdateSettings, StockValuesHaveBothAddressesOrNeitherAndTheLimits) {
    const app::UpdateSettings stock = app::stock_update_settings();
    // Comparing the two emptiness flags accepts both addresses or neither and refuses a build that
    // sets just one.
    EXPECT_EQ(stock.versionUrl.isEmpty(), stock.releaseUrl.isEmpty());
    if (!stock.versionUrl.isEmpty()) {
        EXPECT_TRUE(stock.versionUrl.isValid());
        EXPECT_TRUE(stock.versionUrl.path().endsWith(QStringLiteral("data/version")));
    }
    EXPECT_EQ(stock.transfer_timeout, std::chrono::seconds(1));
    EXPECT_EQ(stock.overall_limit, std::chrono::seconds(10));
    EXPECT_EQ(stock.max_body, 64 * 1024);
}

}  // namespace
