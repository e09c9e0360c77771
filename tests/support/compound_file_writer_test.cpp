#include "support/compound_file_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "support/cfb_test_reader.h"

namespace testsupport {
namespace {

using check::Bytes;
using check::read_cfb;

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return b;
}

TEST(CompoundFile, StreamsReadBackInEveryLayout) {
    // Sizes around the mini-sector, cutoff and sector edges.
    for (std::size_t size : {0, 1, 64, 65, 4095, 4096, 4097, 70000})
        for (int version : {3, 4})
            for (bool shuffle : {false, true}) {
                SCOPED_TRACE(testing::Message() << "size " << size << " version " << version
                                                << " shuffle " << shuffle);
                const std::vector<Stream> streams{{"Workbook", pattern(size, 1)},
                                                  {"Small", pattern(100, 2)},
                                                  {"Large", pattern(5000, 3)},
                                                  {"Empty", {}}};
                CfbLayout layout;
                const Bytes f = write_compound_file(
                    streams, {.version = version, .shuffle_directory = shuffle}, &layout);
                const std::uint32_t sector = version == 3 ? 512 : 4096;
                EXPECT_EQ(check::u64_at(f, 0), 0xE11AB1A1E011CFD0ull);
                EXPECT_EQ(check::u16_at(f, 24), 0x003E);
                EXPECT_EQ(check::u16_at(f, 26), version);
                EXPECT_EQ(check::u16_at(f, 28), 0xFFFE);
                EXPECT_EQ(1u << check::u16_at(f, 30), sector);
                EXPECT_EQ(check::u16_at(f, 32), 6);
                EXPECT_EQ(check::u32_at(f, 56), 4096u);
                EXPECT_EQ(check::u32_at(f, 40),
                          version == 3 ? 0u : layout.directory_sectors.size());
                EXPECT_EQ(f.size() % sector, 0u);
                EXPECT_EQ(layout.in_mini_stream[0], size < 4096);

                const check::CfbView v = read_cfb(f);
                EXPECT_EQ(v.dir[0].type, 5);
                EXPECT_EQ(v.dir[0].name, u"Root Entry");
                EXPECT_EQ(v.dir[0].size % 64, 0u);
                for (const auto& s : streams)
                    EXPECT_EQ(v.stream(utf8_to_utf16(s.name)), s.data) << s.name;
            }
}

// Checks the directory below the root: a binary search tree in the container's name order with
// the red-black rules, holding every stream once.
void expect_red_black_tree(const check::CfbView& v, std::size_t streams) {
    std::set<std::uint32_t> seen;
    std::function<int(std::uint32_t, bool)> black_height = [&](std::uint32_t id,
                                                               bool parent_red) -> int {
        if (id == kNoStream) return 1;
        EXPECT_TRUE(seen.insert(id).second) << "entry " << id << " reached twice";
        const auto& e = v.dir.at(id);
        EXPECT_FALSE(parent_red && !e.black) << "red entry " << id << " under a red one";
        if (e.left != kNoStream) {
            EXPECT_LT(compare_directory_names(v.dir.at(e.left).name, e.name), 0);
        }
        if (e.right != kNoStream) {
            EXPECT_GT(compare_directory_names(v.dir.at(e.right).name, e.name), 0);
        }
        const int l = black_height(e.left, !e.black);
        const int r = black_height(e.right, !e.black);
        EXPECT_EQ(l, r) << "black heights differ below entry " << id;
        return l + (e.black ? 1 : 0);
    };
    const std::uint32_t root = v.dir[0].child;
    ASSERT_NE(root, kNoStream);
    EXPECT_TRUE(v.dir.at(root).black);
    black_height(root, false);
    EXPECT_EQ(seen.size(), streams);
}

TEST(CompoundFile, DirectoryIsARedBlackTree) {
    for (std::size_t n = 1; n <= 40; ++n)
        for (bool shuffle : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << " streams, shuffle " << shuffle);
            std::vector<Stream> streams;
            // Names of mixed length and case, so both ordering rules matter.
            for (std::size_t i = 0; i < n; ++i)
                streams.push_back(
                    {std::string(1 + i % 4, i % 2 ? 'x' : 'Y') + std::to_string(i), {}});
            expect_red_black_tree(
                read_cfb(write_compound_file(streams, {.shuffle_directory = shuffle})), n);
        }
}

TEST(CompoundFile, FortyMegabyteStreamNeedsDifatSectors) {
    const Bytes big = pattern(40u << 20, 9);
    CfbLayout layout;
    const Bytes f = write_compound_file({{"Workbook", big}}, {}, &layout);
    EXPECT_GT(check::u32_at(f, 44), 109u);
    ASSERT_FALSE(layout.difat_sectors.empty());
    EXPECT_EQ(check::u32_at(f, 68), layout.difat_sectors.front());
    EXPECT_EQ(check::u32_at(f, 72), layout.difat_sectors.size());

    const check::CfbView v = read_cfb(f);
    EXPECT_EQ(v.fat_sectors, layout.fat_sectors);
    for (std::uint32_t s : layout.fat_sectors) EXPECT_EQ(v.fat.at(s), kFatSect);
    for (std::uint32_t s : layout.difat_sectors) EXPECT_EQ(v.fat.at(s), kDifSect);
    EXPECT_TRUE(v.stream(u"Workbook") == big);
}

TEST(CompoundFile, ShuffledDirectoryKeepsStreamsOffEntryOne) {
    CfbLayout layout;
    const Bytes f = write_compound_file({{"Workbook", pattern(300, 1)}, {"Dummy", pattern(100, 2)}},
                                        {.shuffle_directory = true}, &layout);
    const check::CfbView v = read_cfb(f);
    EXPECT_EQ(v.dir.at(1).type, 0);  // unused
    EXPECT_EQ(layout.entry, (std::vector<std::uint32_t>{3, 2}));
    EXPECT_EQ(v.dir.at(3).name, u"Workbook");
    EXPECT_NE(layout.first_sector[0], 0u);  // the dummy's data comes first too
    expect_red_black_tree(v, 2);
}

TEST(CompoundFile, NamesCompareByLengthThenUpperCase) {
    struct Case {
        std::u16string a, b;
        int sign;
    };
    for (const Case& c :
         {Case{u"B", u"aa", -1}, Case{u"abc", u"ABD", -1}, Case{u"Workbook", u"WORKBOOK", 0},
          Case{u"Book", u"Bool", -1}, Case{u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0}}) {
        const int r = compare_directory_names(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        EXPECT_EQ(-compare_directory_names(c.b, c.a), r);
    }
}

TEST(CompoundFile, RejectsWhatTheContainerCannotHold) {
    EXPECT_THROW(write_compound_file({{"Book", {}}, {"BOOK", {}}}), std::invalid_argument);
    EXPECT_THROW(write_compound_file({{std::string(32, 'a'), {}}}), std::invalid_argument);
    EXPECT_THROW(write_compound_file({{"Book", {}}}, {.version = 5}), std::invalid_argument);
}

}  // namespace
}  // namespace testsupport
