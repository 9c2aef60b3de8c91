// The console report of the benchmark programs, and the times their closing "ratio NAME VALUE"
// lines are made of. Colour only on a terminal: piped or logged, the report is plain text that
// scripts/bench and its readers can search.
#pragma once

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace quellmar::bench {

// Our reporters are our own objects, which the library's --benchmark_color never reaches.
inline benchmark::ConsoleReporter::OutputOptions console_options() {
  return isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults : benchmark::ConsoleReporter::OO_Tabular;
}

// Keeps each benchmark's mean adjusted real time per iteration, in its own unit, by function name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(console_options()) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace quellmar::bench
