// SPDX-License-Identifier: MIT

#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// Google Benchmark's console output, plus the median times of every benchmark kept by
// name, so that a bench program can print its own ratios once the runs are over.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &reports) override;

    // Median real time per iteration over the repetitions, in seconds.
    std::optional<double> Seconds(const std::string &name) const;
    // The same for the benchmark thread's CPU time, which other load on the machine
    // disturbs less.
    std::optional<double> CpuSeconds(const std::string &name) const;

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
};
