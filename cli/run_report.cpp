/*
 * Prints what happens in a batch run: one line or JSON record per file, an optional progress bar
 * on standard error, and the totals at the end. add updates the counters and the error log. Then,
 * holding the terminal mutex, it erases the progress line, prints the record and redraws the bar.
 * showStep redraws the bar from the last shown position with a step after it. finish clears the
 * bar and prints the totals, so it belongs after the last add.
 */
#include "cli/run_report.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "cli/json_text.h"
#include "engine/quality_score.h"

namespace pimo::cli {

namespace {

// Fixed-point text with `decimals` digits. The 32-byte buffer cuts off anything longer.
std::string Decimal(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The score fields of a JSON record: null when the output has no score.
std::string ScoreJson(const batch::BatchEntryResult& result) {
    const std::optional<engine::QualityScore>& score = result.Score;
    // With no score, both distances come out as JSON null and "quality" is left out, giving
    // `,"distance":null,"distance_3norm":null`.
    std::string json = ",\"distance\":" + (score ? Decimal(score->maxDistance, 4) : "null");
    json += ",\"distance_3norm\":" + (score ? Decimal(score->norm3, 4) : "null");
    if (score)
        json += ",\"quality\":" +
                JsonText(std::string(engine::ReadingText(engine::ReadingOf(score->maxDistance))));
    return json;
}

}  // namespace

RunReport::RunReport(const CliArguments& arguments, std::size_t count)
    : m_arguments(arguments),
      m_count(count),
      m_progressBar(!arguments.json && !arguments.quiet && isatty(STDERR_FILENO)) {}

void RunReport::add(std::size_t position, const std::string& file,
                    const batch::BatchEntryResult& result) {
    if (result.Skipped) {
        ++m_skipped;
    } else {
        ++m_processed;
        if (result.Failed) {
            ++m_failed;
        } else {
            // A negative original size counts as 0 in the "before" total. Failed entries add to
            // neither total.
            m_before += std::max<std::int64_t>(result.OriginalSize, 0);
            m_after += result.ResultSize;
        }
    }
    // Kept for finish, which prints the whole log at the end of a run that is not JSON.
    m_errorLog.insert(m_errorLog.end(), result.ErrorLog.begin(), result.ErrorLog.end());
    const std::lock_guard lock(m_terminal);
    // Moves to column 0 and erases the line, so the record does not follow the bar's text.
    if (m_progressBar) std::cerr << "\r\033[K";
    printRecord(file, result);
    std::cout.flush();
    // Stores one past the position, so 0 means nothing has been reported yet.
    m_shownPosition = position + 1;
    if (m_progressBar) printProgress(position);
}

void RunReport::showStep(const std::string& file, const std::string& step) {
    if (!m_progressBar) return;
    // Kept to one line of a narrow terminal: a wrapped line would not be
    // cleared by the next one.
    constexpr std::size_t kLongest = 40;
    std::string name = std::filesystem::path(file).filename().string();
    // A 50-character name becomes its first 37 characters plus "...", 40 in all.
    if (name.size() > kLongest) name = name.substr(0, kLongest - 3) + "...";
    const std::lock_guard lock(m_terminal);
    std::cerr << "\r\033[K";
    // Before any file is reported there is no bar, and the name starts the line without the
    // two-space gap.
    if (m_shownPosition > 0) printProgress(m_shownPosition - 1);
    std::cerr << (m_shownPosition > 0 ? "  " : "") << name << ": " << step << std::flush;
}

void RunReport::printRecord(const std::string& file, const batch::BatchEntryResult& result) const {
    if (m_arguments.json) {
        std::cout << "{" << JsonPath("file", file) << ",\"status\":" << JsonText(result.Status)
                  << "," << JsonPath("destination", result.Destination)
                  << ",\"bytes_before\":" << result.OriginalSize
                  << ",\"bytes_after\":" << result.ResultSize
                  << ",\"failed\":" << (result.Failed ? "true" : "false")
                  << ",\"skipped\":" << (result.Skipped ? "true" : "false");
        if (m_arguments.score) std::cout << ScoreJson(result);
        // The chosen setting is written only when a target quality was requested.
        if (m_arguments.targetQuality > 0) std::cout << ",\"setting\":" << result.ChosenSetting;
        std::cout << ",\"losses\":[";
        for (std::size_t i = 0; i < result.Losses.size(); ++i)
            std::cout << (i ? "," : "") << JsonText(result.Losses[i]);
        std::cout << "]";
        std::cout << ",\"log\":[";
        for (std::size_t i = 0; i < result.ErrorLog.size(); ++i)
            std::cout << (i ? "," : "") << JsonText(result.ErrorLog[i]);
        std::cout << "]}\n";
    } else if (!m_arguments.quiet || result.Failed) {
        std::ostream& out = m_arguments.quiet ? std::cerr : std::cout;
        out << file << ": " << result.Status;
        if (m_arguments.score && result.Score)
            out << ", distance " << engine::QualityText(result.Score->maxDistance);
        out << '\n';
    }
}

void RunReport::printProgress(std::size_t position) const {
    constexpr std::size_t kWidth = 30;
    // Needs a nonzero count and a position below it. For example, position 4 of 10 gives 5 × 30 /
    // 10 = 15 '#' and 15 '.', then "5/10".
    const std::size_t filled = (position + 1) * kWidth / m_count;
    std::cerr << '[' << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] "
              << position + 1 << '/' << m_count << std::flush;
}

void RunReport::finish() {
    const std::lock_guard lock(m_terminal);
    if (m_progressBar) std::cerr << "\r\033[K";
    const double saved =
        m_before > 0 ? (m_before - m_after) * 100.0 / static_cast<double>(m_before) : 0.0;
    if (m_arguments.json) {
        std::cout << "{\"summary\":{\"files\":" << m_processed << ",\"failed\":" << m_failed
                  << ",\"skipped\":" << m_skipped << ",\"bytes_before\":" << m_before
                  << ",\"bytes_after\":" << m_after << ",\"saved_percent\":" << Decimal(saved, 2)
                  << "}}\n";
    } else {
        // JSON output skips this, since each record carried its own log. Here the log goes to
        // standard error even in quiet mode.
        for (const std::string& line : m_errorLog) std::cerr << line << '\n';
        if (!m_arguments.quiet)
            std::cout << m_processed << " file(s) processed, " << m_failed << " failed, "
                      << m_skipped << " skipped; " << m_before << " bytes before, " << m_after
                      << " bytes after, " << Decimal(saved, 2) << "% saved\n";
    }
}

}  // namespace pimo::cli
