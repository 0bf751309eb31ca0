#include "vz-records/album_groups.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace vz::records::album_groups {
namespace {

TEST(AlbumGroups, QueryTest) {
    struct Row {
        std::optional<std::string> name;
        std::string second;
        std::optional<std::string> query;
        bool kept;
    } rows[] = {
        {"Blue Train", "John Coltrane", std::nullopt, true},
        {"Blue Train", "John Coltrane", "", true},
        {std::nullopt, "Kind of Blue", " kind", true},
        {std::nullopt, "Kind of Blue", "kind", true},
        {"Blue Train", "John Coltrane", "train john", true},
        {"Blue Train", "John Coltrane", "blue john", false},
        {"BLUE TRAIN", "JOHN", "blue train", true},
        {"ÉTÉ", "Über", "été über", true},
        {"Blue", "Train", "bluetrain", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(group_matches_query(r.name, r.second, r.query), r.kept)
            << r.name.value_or("(none)") << " / " << r.second << " / "
            << r.query.value_or("(none)");
}

TEST(AlbumGroups, FolderRows) {
    auto dir =
        std::filesystem::temp_directory_path() / ("vz-records-rows-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "a.png") << "12345";
    std::filesystem::create_symlink(dir / "a.png", dir / "link.png");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        auto row = file_row_of_entry(e);
        if (e.path().filename() == "a.png") {
            ASSERT_TRUE(row);
            EXPECT_EQ(row->size, 5u);
            EXPECT_EQ(row->path, dir / "a.png");
            EXPECT_GT(row->modified.time_since_epoch().count(),
                      std::filesystem::file_time_type::clock::from_sys(
                          std::chrono::system_clock::time_point{})
                          .time_since_epoch()
                          .count());
            ++files;
        } else {
            EXPECT_FALSE(row) << e.path();
        }
    }
    EXPECT_EQ(files, 1);
    // An entry that vanished after it was listed gives no row.
    std::filesystem::directory_entry gone(dir / "gone.png");
    EXPECT_FALSE(file_row_of_entry(gone));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vz::records::album_groups
