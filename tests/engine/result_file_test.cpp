// Save and Save As write the result through the one file writer: a private
// temporary name beside the target, so that no file of the user's beside it
// (whatever its name) is ever written, followed or removed, and a failed
// write says so once.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "engine/engine.h"
#include "engine/imagelib/freeimage_ext.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_images.h"

namespace pimo::engine {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Lists only the top level of the folder by bare name, so a planted folder or link counts as one
// name, and a temporary file left beside the target shows up as an extra name.
std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// One save scenario: the target, the user's files planted before the write, the value
// WriteResultToFile must return, and the checks on the planted files afterwards.
struct SaveCase {
    const char* name;
    const char* target;  // in the test's folder
    // Puts the user's files beside the target; `folder` is the test's folder.
    std::function<void(const fs::path& folder, const std::string& target)> plant;
    // When false, the test also expects exactly one error message and no new name in the folder.
    bool written;
    // What must hold of the planted files afterwards.
    std::function<void(const fs::path& folder, const std::string& target)> check;
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

// Content unlike any encoded result, so a planted file that gets overwritten reads back changed.
const Bytes kUsersBytes{7, 7, 7};

const SaveCase kSaveCases[] = {
    {"AFileNamedLikeAnOldTemporaryFileIsKept", "saved.jpg",
     [](const fs::path&, const std::string& target) {
         test::WriteFileBytes(target + ".pimo-write", kUsersBytes);
     },
     true,
     [](const fs::path&, const std::string& target) {
         EXPECT_EQ(test::ReadFileBytes(target + ".pimo-write"), kUsersBytes);
     }},
    {"ALinkNamedLikeAnOldTemporaryFileIsNotFollowed", "saved.jpg",
     [](const fs::path& folder, const std::string& target) {
         test::WriteFileBytes(folder / "victim.bin", kUsersBytes);
         // The link points at a file outside the temporary name; writing through the link would
         // change victim.bin.
         fs::create_symlink(folder / "victim.bin", target + ".pimo-write");
     },
     true,
     [](const fs::path& folder, const std::string& target) {
         EXPECT_EQ(test::ReadFileBytes(folder / "victim.bin"), kUsersBytes);
         EXPECT_TRUE(fs::is_symlink(target + ".pimo-write"));
         // The saved target must be a regular file, not a link.
         EXPECT_FALSE(fs::is_symlink(target));
     }},
    {"AFolderNamedLikeAnOldTemporaryFileIsNoObstacle", "saved.jpg",
     [](const fs::path&, const std::string& target) {
         fs::create_directory(target + ".pimo-write");
     },
     true,
     [](const fs::path&, const std::string& target) {
         EXPECT_TRUE(fs::is_directory(target + ".pimo-write"));
     }},
    {"AnExistingFileIsReplacedWhole", "saved.jpg",
     [](const fs::path&, const std::string& target) { test::WriteFileBytes(target, kUsersBytes); },
     true, [](const fs::path&, const std::string&) {}},
    {"AMissingFolderFailsWithOneMessage", "missing/saved.jpg",
     [](const fs::path&, const std::string&) {}, false,
     [](const fs::path& folder, const std::string&) {
         // Besides failing, the write must not create the missing folder.
         EXPECT_FALSE(fs::exists(folder / "missing"));
     }},
};

class SaveResultTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveResultTest, WritesThroughAPrivateTemporaryFile) {
    const SaveCase& c = GetParam();
    test::TempDir dir;
    test::FakeHost host;
    Engine engine(host);
    // With automatic preview off, the result comes only from the explicit PreviewImage call below,
    // and the saved file must match its ResultStream bytes.
    engine.settings.Mode = OptimizationMode::Manual;
    engine.options.AutomaticPreview = false;
    const Bitmap photo = test::MakePhotoLike(64, 48);
    test::WriteFileBytes(dir.file("source.png"), test::EncodeWithLibrary(FIF_PNG, photo.get(), 0));
    ASSERT_TRUE(engine.LoadImageFile(dir.file("source.png")));
    engine.PreviewImage();
    ASSERT_TRUE(engine.ResultStream);
    // Captured before the save so the written file can be compared byte for byte.
    const Bytes result = imagelib::StreamBytes(engine.ResultStream.get());

    const std::string target = dir.file(c.target);
    c.plant(dir.path(), target);
    // Snapshot taken after planting, so every planted name is expected to stay and only the target
    // may be added.
    const std::set<std::string> planted = NamesIn(dir.path());
    // Drops the messages from loading and previewing so the failure case counts only what the
    // write reported.
    host.messages.clear();

    EXPECT_EQ(engine.WriteResultToFile(target, true), c.written);
    c.check(dir.path(), target);
    std::set<std::string> expected = planted;
    if (c.written) {
        EXPECT_EQ(test::ReadFileBytes(target), result);
        EXPECT_TRUE(host.messages.empty());
        // For AnExistingFileIsReplacedWhole, saved.jpg is already in the snapshot, so inserting it
        // changes nothing; for the other written cases it adds the one new name.
        expected.insert(fs::path(target).filename().string());
    } else {
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].kind, MessageKind::Error);
        // The message must begin with the full target path and a newline; what follows is not
        // checked.
        EXPECT_TRUE(host.messages[0].text.starts_with("Failed to write " + target + "\n"))
            << host.messages[0].text;
    }
    // No temporary file is left behind, whatever happened.
    EXPECT_EQ(NamesIn(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveResultTest, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pimo::engine
