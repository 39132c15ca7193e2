/*
 * Measures how different a result looks from its source and turns that into a reading. Every entry
 * point funnels into Score: pixel buffers, decoded bytes and captured engine results are first
 * made into ViewedImage views, then Score checks them, packs their pixels and hands them to
 * butteraugli::ComputeDistance. CaptureResultScoreInput copies what a score needs on the engine's
 * thread, so that ScoreResult can run on another one. DistanceMapOf goes through the same Score,
 * asking it to fill a per-pixel map. ReadingOf and its text helpers classify a distance against
 * the thresholds 1 and 3.
 */
#include "engine/quality_score.h"

#include <cstdio>

#include "engine/butteraugli/butteraugli.h"
#include "engine/engine.h"
#include "engine/imagelib/freeimage_ext.h"

namespace pimo::engine {

namespace {

// Boundaries belong to the worse reading: 0.99 is very good, 1.0 is good, 3.0 is poor.
constexpr double kVisibleThreshold = 1.0;
constexpr double kPlainlyVisibleThreshold = 3.0;

imagelib::Background ToBackground(Rgb color) {
    return {color.red, color.green, color.blue};
}

// Every pixel of a view, packed: its own when it was made over prepared
// pixels, else made into `buffer`.
butteraugli::RgbImage Packed(const imagelib::ViewedImage& image, imagelib::RgbPixels& buffer) {
    // A view over prepared pixels is passed on without a copy. Otherwise the pixels are packed
    // into `buffer`, and the returned image points into it, so the buffer must outlive the
    // returned image.
    if (!image.prepared().empty()) return {image.width(), image.height(), image.prepared().data()};
    buffer = image.all();
    return {buffer.width, buffer.height, buffer.bytes.data()};
}

// The distance between two views of the same size, and its map when asked.
// butteraugli_main's viewing conditions are the metric's defaults: an sRGB
// display of 80 nits, and its weighting of ringing against blurring.
ScoreOutcome Score(const imagelib::ViewedImage& source, const imagelib::ViewedImage& result,
                   DistanceTiling tiling, std::vector<float>* map = nullptr) {
    // Checked before packing, so an empty view or a size mismatch costs no pixel copy.
    if (source.empty() || result.empty()) return {{}, "There is no image to compare."};
    if (source.width() != result.width() || source.height() != result.height()) {
        return {{}, "The result's size differs from the source's."};
    }
    // These buffers stay alive until ComputeDistance returns, because the packed images may point
    // into them.
    imagelib::RgbPixels sourceBuffer, resultBuffer;
    butteraugli::Settings settings;
    // A tile side of 0 is passed through unchanged and leaves the tile size to the metric.
    settings.tileSide = tiling.tileSide;
    const std::optional<butteraugli::Distance> distance = butteraugli::ComputeDistance(
        Packed(source, sourceBuffer), Packed(result, resultBuffer), settings, map);
    if (!distance) return {{}, "The perceptual comparison failed."};
    // Both figures come from the same distance map: the worst spot and the 3-norm over all pixels.
    return {QualityScore{distance->maxDistance, distance->norm3}, {}};
}

}  // namespace

// For example, 2.5 is not below 1 but is below 3, so it reads Good.
QualityReading ReadingOf(double distance) {
    if (distance < kVisibleThreshold) return QualityReading::VeryGood;
    return distance < kPlainlyVisibleThreshold ? QualityReading::Good : QualityReading::Poor;
}

// Poor breaks out of the switch to the shared return, so any value that no case matches also reads
// "poor".
std::string_view ReadingText(QualityReading reading) {
    switch (reading) {
        case QualityReading::VeryGood:
            return "very good";
        case QualityReading::Good:
            return "good";
        case QualityReading::Poor:
            break;
    }
    return "poor";
}

std::string_view ReadingDescription(QualityReading reading) {
    switch (reading) {
        case QualityReading::VeryGood:
            return "No difference visible at normal viewing distance";
        case QualityReading::Good:
            return "Differences visible on close inspection";
        case QualityReading::Poor:
            break;
    }
    return "Differences plainly visible";
}

std::string QualityText(double distance) {
    char number[32];
    // Two decimals, as in "0.50 (very good)". The reading is taken from the unrounded distance.
    std::snprintf(number, sizeof number, "%.2f", distance);
    return std::string(number) + " (" + std::string(ReadingText(ReadingOf(distance))) + ")";
}

ScoreOutcome ScoreViewed(const imagelib::ViewedImage& source, const imagelib::ViewedImage& result,
                         DistanceTiling tiling) {
    return Score(source, result, tiling);
}

ScoreOutcome ScorePixels(const imagelib::RgbPixels& source, const imagelib::RgbPixels& result,
                         DistanceTiling tiling) {
    // Both buffers are wrapped as prepared views, so Packed passes them on without copying.
    return ScoreViewed(imagelib::ViewedImage(source), imagelib::ViewedImage(result), tiling);
}

imagelib::RgbPixels ViewedPixels(FIBITMAP* bitmap, Rgb background) {
    return imagelib::CompositedRgb(bitmap, ToBackground(background));
}

ScoreOutcome ScoreEncoded(const imagelib::RgbPixels& source, int format,
                          std::span<const std::uint8_t> encoded, Rgb background) {
    return ScoreEncoded(imagelib::ViewedImage(source), format, encoded, background);
}

ScoreOutcome ScoreEncoded(const imagelib::ViewedImage& source, int format,
                          std::span<const std::uint8_t> encoded, Rgb background) {
    // The decoded result is composited over the same background as the source, so transparent
    // areas are compared as a viewer sees them.
    const imagelib::ViewedImage result =
        imagelib::DecodedViewedImage(format, encoded, ToBackground(background));
    if (result.empty()) return {{}, "The result does not decode."};
    // Scored with the default tiling.
    return ScoreViewed(source, result);
}

std::optional<ResultScoreInput> CaptureResultScoreInput(const Engine& engine) {
    // Both the source and a result stream are needed, and the result must have bytes. Otherwise
    // there is nothing to score.
    if (!engine.SourceBitmap || !engine.ResultStream) return std::nullopt;
    ResultScoreInput input;
    // Clones the source so that the captured input owns its pixels and does not depend on the
    // engine's bitmap staying in place.
    input.source.reset(imagelib::FreeImage_Clone(engine.SourceBitmap.get()));
    input.format = engine.settings.Format;
    input.encoded = imagelib::StreamBytes(engine.ResultStream.get());
    input.background = engine.settings.BackgroundColor;
    if (!input.source || input.encoded.empty()) return std::nullopt;
    return input;
}

ScoreOutcome ScoreResult(const ResultScoreInput& input) {
    // The cloned source is composited over the captured background, the same one that ScoreEncoded
    // uses for the decoded result.
    return ScoreEncoded(imagelib::ViewedImage(input.source.get(), ToBackground(input.background)),
                        input.format, input.encoded, input.background);
}

std::optional<DistanceMap> DistanceMapOf(const imagelib::ViewedImage& source,
                                         const imagelib::ViewedImage& result,
                                         DistanceTiling tiling) {
    DistanceMap map;
    // Score fills map.values only on its way to a score. Without one, the half-filled map is
    // dropped.
    const ScoreOutcome outcome = Score(source, result, tiling, &map.values);
    if (!outcome.score) return std::nullopt;
    // The size is taken from the source, which Score has already checked equals the result's.
    map.width = source.width();
    map.height = source.height();
    map.score = *outcome.score;
    return map;
}

}  // namespace pimo::engine
