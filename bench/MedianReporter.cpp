// SPDX-License-Identifier: MIT

#include "MedianReporter.h"

#include <algorithm>

namespace {

// Google Benchmark 1.8 replaced Run::error_occurred with Run::skipped; either way such a
// run measured nothing.
template<typename R>
bool measuredNothing(const R &run)
{
    // The condition depends on R, so the branch not taken is discarded uncompiled; outside a
    // template, naming the absent member would be an error.
    if constexpr (requires { run.skipped; })
        return static_cast<bool>(run.skipped);
    else
        return run.error_occurred;
}

} // namespace

void MedianReporter::ReportRuns(const std::vector<Run> &reports)
{
    ConsoleReporter::ReportRuns(reports);
    for (const Run &run : reports) {
        if (measuredNothing(run))
            continue;
        // The multiplier is units per second, so dividing turns the run's own unit into seconds:
        // 250 us / 1e6 = 0.00025 s.
        const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
        const double real = run.GetAdjustedRealTime() / unit;
        const double cpu = run.GetAdjustedCPUTime() / unit;
        // the fit's runs carry the family's name without an argument
        if (run.report_big_o) {
            Fit &fit = m_fits[run.run_name.function_name];
            fit.complexity = run.complexity;
            fit.coefficientSeconds = cpu;
            continue;
        }
        if (run.report_rms) {
            // already a fraction: the library divided it by the unit it multiplies with
            m_fits[run.run_name.function_name].rms = run.GetAdjustedCPUTime();
            continue;
        }
        const std::string &args = run.run_name.args;
        // A range argument becomes part of the key, as in "RebuildGrowth/65536", while suffixes
        // such as "real_time" sit in other fields of run_name and stay out of it.
        Entry &entry = m_entries[run.run_name.function_name + (args.empty() ? "" : "/" + args)];
        if (run.run_type == Run::RT_Iteration) {
            // Each repetition adds one sample, from which Median() works when the library reports
            // no median.
            entry.real.seconds.push_back(real);
            entry.cpu.seconds.push_back(cpu);
        } else if (run.aggregate_name == "median" && run.aggregate_unit == benchmark::kTime) {
            entry.real.median = real;
            entry.cpu.median = cpu;
        }
    }
}

std::optional<double> MedianReporter::Times::Median() const
{
    // The library's figure comes first: when only aggregates are reported, no samples arrive here
    // and it is the sole source.
    if (median)
        return median;
    if (seconds.empty())
        return std::nullopt;
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    const size_t middle = sorted.size() / 2;
    // An even count averages the two middle values: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
    return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

std::optional<double> MedianReporter::Seconds(const std::string &name) const
{
    const auto it = m_entries.find(name);
    // An unknown name and an entry without times both come back empty, so callers need one check
    // only.
    return it == m_entries.end() ? std::nullopt : it->second.real.Median();
}

std::optional<double> MedianReporter::CpuSeconds(const std::string &name) const
{
    const auto it = m_entries.find(name);
    return it == m_entries.end() ? std::nullopt : it->second.cpu.Median();
}

std::optional<MedianReporter::Fit> MedianReporter::CpuFit(const std::string &family) const
{
    const auto it = m_fits.find(family);
    return it == m_fits.end() ? std::nullopt : std::optional<Fit>(it->second);
}
