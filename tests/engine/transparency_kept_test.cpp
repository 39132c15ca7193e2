// A transparent PNG written as PNG keeps its transparency: with no palette
// chosen, with True Color, and with a palette that holds every colour with
// its alpha, at every compression level, the decoded pixels are the source's.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "engine/imagelib/freeimage_ext.h"
#include "tests/support/fake_host.h"
#include "tests/support/independent_decoders.h"
#include "tests/support/test_images.h"

namespace pimo::engine {
namespace {

using test::Bytes;

// A logo on a transparent background: a red square with a half-transparent
// green border, the rest invisible.
Bytes LogoPng() {
    const auto logo = test::MakeRgba(12, 8, [](unsigned x, unsigned y) {
        if (x >= 4 && x < 8 && y >= 2 && y < 6) return RGBQUAD{0, 0, 255, 255};
        if (x >= 3 && x < 9 && y >= 1 && y < 7) return RGBQUAD{0, 160, 0, 128};
        return RGBQUAD{0, 0, 0, 0};
    });
    return test::EncodeWithLibrary(FIF_PNG, logo.get(), 0);
}

Bytes OneClearPixelPng() {
    const auto pixel = test::MakeRgba(1, 1, [](unsigned, unsigned) { return RGBQUAD{0, 0, 0, 0}; });
    return test::EncodeWithLibrary(FIF_PNG, pixel.get(), 0);
}

// A palette PNG whose transparency table holds graded alpha.
Bytes GradedPalettePng() {
    Bitmap bitmap(::FreeImage_Allocate(8, 4, 8));
    RGBQUAD* palette = ::FreeImage_GetPalette(bitmap.get());
    palette[0] = RGBQUAD{0, 0, 255, 0};
    palette[1] = RGBQUAD{0, 128, 0, 0};
    palette[2] = RGBQUAD{255, 0, 0, 0};
    palette[3] = RGBQUAD{255, 255, 255, 0};  // opaque white: the largest colour with alpha
    for (unsigned y = 0; y < 4; ++y) {
        BYTE* row = ::FreeImage_GetScanLine(bitmap.get(), y);
        for (unsigned x = 0; x < 8; ++x) row[x] = static_cast<BYTE>((x + y) % 4);
    }
    BYTE alphas[4] = {0, 64, 200, 255};
    ::FreeImage_SetTransparencyTable(bitmap.get(), alphas, 4);
    return test::EncodeWithLibrary(FIF_PNG, bitmap.get(), 0);
}

struct Fixture {
    const char* name;
    Bytes (*make)();
    int colorType;  // of the fixture file itself
};

const Fixture kFixtures[] = {
    {"logo", LogoPng, 6},
    {"one_clear_pixel", OneClearPixelPng, 6},
    {"graded_palette", GradedPalettePng, 3},
};

struct Preset {
    const char* name;
    int index;
};

// No selection (the manual mode's default), True Color, and a palette that
// holds every colour of each fixture with its alpha.
const Preset kPresets[] = {{"no_palette", -1}, {"true_color", 0}, {"optimal_256", 1}};

void PrintTo(const Fixture& f, std::ostream* os) {
    *os << f.name;
}
void PrintTo(const Preset& p, std::ostream* os) {
    *os << p.name;
}

using KeptCase = std::tuple<Fixture, Preset, int>;

class TransparencyKeptTest : public ::testing::TestWithParam<KeptCase> {};

TEST_P(TransparencyKeptTest, DecodedPixelsAreTheSources) {
    const auto& [fixture, preset, level] = GetParam();
    const Bytes source = fixture.make();
    const test::DecodedPng original = test::DecodePng(source);
    ASSERT_TRUE(original.valid);
    ASSERT_EQ(original.colorType, fixture.colorType);
    if (fixture.colorType == 3) {
        ASSERT_EQ(original.transparency, (std::vector<std::uint8_t>{0, 64, 200, 255}));
    }

    test::TempDir dir;
    test::WriteFileBytes(dir.file("source.png"), source);
    test::FakeHost host;
    Engine engine{host};
    engine.settings.Mode = OptimizationMode::Manual;
    engine.settings.Format = kFormatPng;
    engine.Interactive = false;
    ASSERT_TRUE(engine.LoadImageFile(dir.file("source.png")));
    // The analysis sees the transparency, also of an image that is nothing else.
    EXPECT_TRUE(engine.imageInfo.HasTransparency);
    EXPECT_GE(engine.imageInfo.FullyTransparentColors, 1u);

    engine.settings.PNGPalettePreset = preset.index;
    engine.settings.PNGCompressionType = level;
    ASSERT_EQ(engine.settings.TransparencyMode, TransparencyMode::Keep);
    const std::uint32_t size = engine.OptimizeImage("");
    ASSERT_GT(size, 0u);
    const test::DecodedPng result =
        test::DecodePng(imagelib::StreamBytes(engine.ResultStream.get()));
    ASSERT_TRUE(result.valid);
    ASSERT_EQ(result.pixels.size(), original.pixels.size());
    for (std::size_t i = 0; i < original.pixels.size(); ++i) {
        const test::Rgba a = original.pixels[i], b = result.pixels[i];
        ASSERT_TRUE(a == b) << "pixel " << i << ": " << int(a.r) << "," << int(a.g) << ","
                            << int(a.b) << "," << int(a.a) << " became " << int(b.r) << ","
                            << int(b.g) << "," << int(b.b) << "," << int(b.a);
    }
}

INSTANTIATE_TEST_SUITE_P(FixturesPresetsLevels, TransparencyKeptTest,
                         ::testing::Combine(::testing::ValuesIn(kFixtures),
                                            ::testing::ValuesIn(kPresets),
                                            ::testing::Values(0, 1, 2, 3, 4)),
                         [](const ::testing::TestParamInfo<KeptCase>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name + "_level" +
                                    std::to_string(std::get<2>(info.param));
                         });

}  // namespace
}  // namespace pimo::engine
