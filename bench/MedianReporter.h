// SPDX-License-Identifier: MIT

#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// Google Benchmark's console output, plus the median times of every benchmark kept by
// name (a family over a range by "name/argument") and the complexity fits of the
// families that ask for one, so that a bench program can print its own summary once the
// runs are over.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &reports) override;

    // Median real time per iteration over the repetitions, in seconds.
    std::optional<double> Seconds(const std::string &name) const;
    // The same for the benchmark thread's CPU time, which other load on the machine
    // disturbs less.
    std::optional<double> CpuSeconds(const std::string &name) const;

    // The library's least-squares fit of a family's CPU time to its complexity: time per
    // iteration = coefficient x f(N), and the RMS of the residuals relative to the mean time.
    struct Fit {
        benchmark::BigO complexity = benchmark::oNone;
        double coefficientSeconds = 0;
        double rms = 0; // 0.05 is 5 %
    };
    std::optional<Fit> CpuFit(const std::string &family) const;

private:
    struct Times {
        std::vector<double> seconds;
        std::optional<double> median; // the library's own, when it computed aggregates
        std::optional<double> Median() const;
    };
    struct Entry {
        Times real;
        Times cpu;
    };
    std::map<std::string, Entry> m_entries;
    std::map<std::string, Fit> m_fits;
};
