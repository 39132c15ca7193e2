// The perceptual distance's library is opened when the first score starts;
// one that is missing or lacks an entry point gives a reason that names it.

#include "tests/support/butteraugli_library.h"

#include <gtest/gtest.h>

#include <string>

namespace pimo::engine {
namespace {

TEST(ButteraugliLibraryTest, OpensTheRuntimeLibraryOrSaysWhyNot) {
    const struct {
        const char* name;
        bool opens;
        const char* reason;  // part of the error, when it does not open
    } cases[] = {
        {kButteraugliLibraryName, true, nullptr},
        {"libpimo-absent-jxl.so.0", false, "libpimo-absent-jxl.so.0), which could not be loaded"},
        {"libz.so.1", false, "libz.so.1), but the one installed lacks"},
    };
    for (const auto& c : cases) {
        ButteraugliLibrary library;
        std::string error;
        EXPECT_EQ(OpenButteraugliLibrary(c.name, library, error), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        }
        EXPECT_EQ(library.compute != nullptr, c.opens) << c.name;
        EXPECT_EQ(library.resultDestroy != nullptr, c.opens) << c.name;
    }
}

// The entry points taken are the library's working ones: an instance made
// through them measures no distance between an image and itself.
TEST(ButteraugliLibraryTest, TheSharedLibraryComputesADistanceMap) {
    std::string error;
    const ButteraugliLibrary* library = SharedButteraugliLibrary(error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_EQ(SharedButteraugliLibrary(error), library) << "opened once";
    const ButteraugliApiPtr api(library->apiCreate(nullptr), ButteraugliApiDeleter{library});
    ASSERT_TRUE(api);
    constexpr std::uint32_t kSide = 32;
    std::string pixels(kSide * kSide * 3, '\0');
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(i * 7 % 251);
    const JxlPixelFormat rgb8{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const ButteraugliResultPtr result(
        library->compute(api.get(), kSide, kSide, &rgb8, pixels.data(), pixels.size(), &rgb8,
                         pixels.data(), pixels.size()),
        ButteraugliResultDeleter{library});
    ASSERT_TRUE(result);
    const float* distances = nullptr;
    std::uint32_t stride = 0;
    library->resultDistances(result.get(), &distances, &stride);
    ASSERT_NE(distances, nullptr);
    EXPECT_GE(stride, kSide);
    EXPECT_EQ(distances[0], 0.0f);
}

}  // namespace
}  // namespace pimo::engine
