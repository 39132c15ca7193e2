/*
 * Tests ReplaceFileVerified and SameFile in a temporary folder. Each fixture test starts with
 * photo.jpg holding four old bytes. The writer puts the new bytes in a short-named temporary file
 * beside the target and passes them to an optional check. It returns an empty string on success or
 * a reason on failure. Tests list the folder's names afterwards, so a leftover temporary file or a
 * touched neighbour shows up.
 */
#include "platform/file_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/test_images.h"

namespace pimo::platform {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class FileWriterTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    // Built from dir, so dir must stay declared above this member; members are initialised in
    // declaration order.
    const std::string target = dir.file("photo.jpg");
    const Bytes oldBytes{1, 2, 3, 4};
    const Bytes newBytes{9, 8, 7};
    // A refused write can then be detected by comparing the target with oldBytes.
    void SetUp() override { test::WriteFileBytes(target, oldBytes); }
};

// Every name in the test's folder.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration order is unspecified; sorting lets the tests compare against fixed
    // vectors.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileWriterTest, ReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
    EXPECT_EQ(ReplaceFileVerified(target, newBytes), "");
    EXPECT_EQ(test::ReadFileBytes(target), newBytes);
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"photo.jpg"});
}

TEST_F(FileWriterTest, CreatesATargetThatDidNotExist) {
    for (const Placement placement : {Placement::ReplaceExisting, Placement::NewFileOnly}) {
        // Each placement gets its own name; with one shared name, the NewFileOnly pass would find
        // the file the first pass made and be refused.
        const std::string fresh = dir.file("new" + std::to_string(int(placement)) + ".png");
        EXPECT_EQ(ReplaceFileVerified(fresh, newBytes, {}, Durability::Cached, placement), "");
        EXPECT_EQ(test::ReadFileBytes(fresh), newBytes);
    }
}

TEST_F(FileWriterTest, ANewFileNeverReplacesOneThatHasTheName) {
    // The target already exists, so NewFileOnly must fail and leave both the old bytes and the
    // folder as they were.
    const std::string failure = ReplaceFileVerified(target, newBytes, {}, Durability::FlushedToDisk,
                                                    Placement::NewFileOnly);
    EXPECT_NE(failure.find("another file has taken the name"), std::string::npos) << failure;
    EXPECT_EQ(test::ReadFileBytes(target), oldBytes);
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"photo.jpg"});
}

TEST_F(FileWriterTest, TheCheckSeesTheTemporaryFileBesideTheTargetAndARefusalLeavesTheTarget) {
    Bytes seen;
    std::vector<std::string> namesDuringCheck;
    const std::string reason =
        ReplaceFileVerified(target, newBytes, [&](const std::vector<std::uint8_t>& written) {
            seen = written;
            namesDuringCheck = NamesIn(dir.path());
            return std::string("does not decode");
        });
    EXPECT_EQ(reason, "does not decode");
    EXPECT_EQ(seen, newBytes);
    // A short name of our own, in the target's folder (one file system, so
    // the final rename is atomic).
    ASSERT_EQ(namesDuringCheck.size(), 2u);
    // Index 0 is the temporary file only if its name sorts before "photo.jpg"; otherwise the
    // prefix assertion below fails.
    const std::string& temporary = namesDuringCheck[0];
    EXPECT_TRUE(temporary.starts_with(kTemporaryPrefix)) << temporary;
    // The temporary name has a fixed bound, whatever the target's length, so targets up to 255
    // characters still work.
    EXPECT_LE(temporary.size(), 16u);
    EXPECT_EQ(test::ReadFileBytes(target), oldBytes);
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"photo.jpg"});
}

TEST_F(FileWriterTest, TheUsersOwnFilesBesideTheTargetAreNeverTouched) {
    // Names an older version used for its temporary files, a folder, a link.
    const std::string victim = dir.file("victim.bin");
    test::WriteFileBytes(victim, {5, 5, 5});
    // Same-folder neighbours of several kinds: a file, a folder and a link to another file, none
    // of which the write may follow or remove.
    test::WriteFileBytes(target + ".pimo", {6, 6});
    fs::create_directory(target + ".pimo-write");
    fs::create_symlink(victim, dir.file(".pimo-link"));
    EXPECT_EQ(ReplaceFileVerified(target, newBytes), "");
    EXPECT_EQ(test::ReadFileBytes(target), newBytes);
    EXPECT_EQ(test::ReadFileBytes(target + ".pimo"), (Bytes{6, 6}));
    EXPECT_TRUE(fs::is_directory(target + ".pimo-write"));
    EXPECT_EQ(test::ReadFileBytes(victim), (Bytes{5, 5, 5}));
    EXPECT_FALSE(fs::is_symlink(target));
}

TEST_F(FileWriterTest, NamesAsLongAsTheSystemAllowsAreWritten) {
    // 255 is the usual per-name limit; the second write at each length takes the replace path over
    // the file just made.
    for (const std::size_t length : {251u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".jpg";
        ASSERT_EQ(name.size(), length);
        EXPECT_EQ(ReplaceFileVerified(dir.file(name), newBytes), "") << length;
        EXPECT_EQ(ReplaceFileVerified(dir.file(name), oldBytes), "") << length;
        EXPECT_EQ(test::ReadFileBytes(dir.file(name)), oldBytes);
    }
}

TEST_F(FileWriterTest, TheReplacementKeepsTheAccessRightsOfTheReplacedFile) {
    // Owner read and write only; masking with perms::all below ignores bits outside the access
    // rights.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(ReplaceFileVerified(target, newBytes), "");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FileWriterTest, AMissingFolderIsAFailure) {
    EXPECT_NE(ReplaceFileVerified(dir.file("no/such/folder/a.jpg"), newBytes), "");
}

TEST_F(FileWriterTest, SameFileFollowsSpellingsAndLinks) {
    fs::create_directory(dir.path() / "sub");
    fs::create_symlink(target, dir.path() / "link.jpg");
    test::WriteFileBytes(dir.file("other.jpg"), oldBytes);
    // The lexical spelling through "sub/.." and the symlink both name the same file, while a
    // different file or a missing one does not.
    EXPECT_TRUE(SameFile(target, target));
    EXPECT_TRUE(SameFile(target, dir.file("sub/../photo.jpg")));
    EXPECT_TRUE(SameFile(target, dir.file("link.jpg")));
    EXPECT_FALSE(SameFile(target, dir.file("other.jpg")));
    EXPECT_FALSE(SameFile(target, dir.file("missing.jpg")));
    // Two identical missing paths still compare as the same file.
    EXPECT_TRUE(SameFile(dir.file("missing.jpg"), dir.file("missing.jpg")));
}

}  // namespace
}  // namespace pimo::platform
