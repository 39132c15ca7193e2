// Our butteraugli metric against the JPEG XL library's: the time of one
// score of a 12-megapixel JPEG-like pair, ours warm on every core, beside
// the library's whole-image call (one core, as the program used it) and the
// butteraugli_main tool on PPM files of the same pair, with the ratios;
// then ours alone at 1, 4 and 12 megapixels. "peak_MB" is the most memory
// the process held during our score beyond what it held before (the pair
// itself excluded), from the kernel's high-water mark.
//
// The machine may be shared: the ratios compare runs made one after the
// other in this process, and "cpu_ms" our process CPU time.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "engine/butteraugli/butteraugli.h"
#include "tests/support/butteraugli_library.h"
#include "tests/support/image_pairs.h"

namespace {

using namespace pimo;

// 1, 4 and 12 megapixels in the 4:3 shape of a camera's picture.
const test::ImagePair& Pair(int megapixels) {
    static std::map<int, std::unique_ptr<test::ImagePair>> pairs;
    std::unique_ptr<test::ImagePair>& pair = pairs[megapixels];
    if (!pair) {
        const unsigned width = megapixels == 1 ? 1152 : megapixels == 4 ? 2304 : 4000;
        pair = std::make_unique<test::ImagePair>(test::JpegLikePair(width, width * 3 / 4, 3));
    }
    return *pair;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A field of /proc/self/status, in kB.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return 0;
}

// Resets the kernel's high-water mark of the process's memory to now.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Our score of `pair`, its seconds, and the memory it added at its peak.
struct OurRun {
    double seconds = 0, cpuSeconds = 0, peakMb = 0, distance = 0;
};
OurRun RunOurs(const test::ImagePair& pair) {
    ResetPeak();
    const long before = StatusKb("VmRSS:");
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const auto distance =
        butteraugli::ComputeDistance(pair.referenceImage(), pair.distortedImage());
    OurRun run;
    run.seconds = Seconds(start);
    run.cpuSeconds = CpuSeconds() - cpu;
    run.peakMb = (StatusKb("VmHWM:") - before) / 1024.0;
    run.distance = distance ? distance->maxDistance : -1;
    return run;
}

double LibrarySeconds(const test::ImagePair& pair, double& distance) {
    std::string error;
    const engine::ButteraugliLibrary* library = engine::SharedButteraugliLibrary(error);
    if (!library) return 0;
    const engine::ButteraugliApiPtr api(library->apiCreate(nullptr),
                                        engine::ButteraugliApiDeleter{library});
    library->setIntensityTarget(api.get(), 80.0f);
    library->setHfAsymmetry(api.get(), 0.8f);
    const JxlPixelFormat rgb8{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const auto start = std::chrono::steady_clock::now();
    const engine::ButteraugliResultPtr result(
        library->compute(api.get(), pair.width, pair.height, &rgb8, pair.reference.data(),
                         pair.reference.size(), &rgb8, pair.distorted.data(),
                         pair.distorted.size()),
        engine::ButteraugliResultDeleter{library});
    const double seconds = Seconds(start);
    const float* distances = nullptr;
    std::uint32_t stride = 0;
    library->resultDistances(result.get(), &distances, &stride);
    distance = 0;
    for (unsigned y = 0; y < pair.height; ++y)
        for (unsigned x = 0; x < pair.width; ++x)
            distance = std::max<double>(distance, distances[std::size_t{y} * stride + x]);
    return seconds;
}

void WritePpm(const std::filesystem::path& path, unsigned width, unsigned height,
              const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// butteraugli_main's wall time on PPM files of `pair` (0 when it fails).
double ToolSeconds(const test::ImagePair& pair) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("pimo-butteraugli-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    WritePpm(folder / "reference.ppm", pair.width, pair.height, pair.reference);
    WritePpm(folder / "distorted.ppm", pair.width, pair.height, pair.distorted);
    const std::string command = "butteraugli_main '" + (folder / "reference.ppm").string() + "' '" +
                                (folder / "distorted.ppm").string() + "' > /dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = Seconds(start);
    std::filesystem::remove_all(folder);
    return status == 0 ? seconds : 0;
}

// The 12-megapixel comparison in one run: ours warm, the library, the tool.
void BM_TwelveMegapixelsAgainstTheLibrary(benchmark::State& state) {
    const test::ImagePair& pair = Pair(12);
    RunOurs(pair);  // warm: the tables made, the pages of the allocator touched once
    for (auto _ : state) {
        const OurRun ours = RunOurs(pair);
        double libraryDistance = 0;
        const double library = LibrarySeconds(pair, libraryDistance);
        const double tool = ToolSeconds(pair);
        state.SetIterationTime(ours.seconds);
        state.counters["ours_ms"] = ours.seconds * 1e3;
        state.counters["library_ms"] = library * 1e3;
        state.counters["tool_ms"] = tool * 1e3;
        state.counters["vs_library"] = ours.seconds / library;
        if (tool > 0) state.counters["vs_tool"] = ours.seconds / tool;
        state.counters["peak_MB"] = ours.peakMb;
        state.counters["distance"] = ours.distance;
        state.counters["library_distance"] = libraryDistance;
    }
}

// Ours alone, warm.
void BM_OurScore(benchmark::State& state) {
    const test::ImagePair& pair = Pair(static_cast<int>(state.range(0)));
    RunOurs(pair);
    OurRun run;
    double cpu = 0;
    for (auto _ : state) {
        run = RunOurs(pair);
        cpu += run.cpuSeconds;
        state.SetIterationTime(run.seconds);
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["peak_MB"] = run.peakMb;
    state.SetLabel(butteraugli::ActiveTarget());
}

BENCHMARK(BM_TwelveMegapixelsAgainstTheLibrary)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_OurScore)
    ->Arg(1)
    ->Arg(4)
    ->Arg(12)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
