// One benchmark program for every pixel and stream path; each runs on one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Hands every row to the wrapped reporter in one batch at the end. The CSV reporter writes its
// header from the first batch and aborts on a counter it has not seen, and the rows do not all carry
// the same counters (the live stream's differ from the pixel operations').
class AllRowsAtOnce : public benchmark::BenchmarkReporter {
 public:
  explicit AllRowsAtOnce(benchmark::BenchmarkReporter& rows) : rows_(rows) {}
  bool ReportContext(const Context& context) override {
    rows_.SetOutputStream(&GetOutputStream());
    rows_.SetErrorStream(&GetErrorStream());
    return rows_.ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override { all_.insert(all_.end(), runs.begin(), runs.end()); }
  void Finalize() override {
    if (!all_.empty()) rows_.ReportRuns(all_);
    rows_.Finalize();
  }

 private:
  benchmark::BenchmarkReporter& rows_;
  std::vector<Run> all_;
};

// A flag's value as benchmark reads it: `--name=value` (the last one wins), else its environment
// variable, else the default.
std::string flag(int argc, char** argv, std::string_view name, const char* environment, const char* fallback) {
  std::string value = fallback;
  if (const char* set = std::getenv(environment)) value = set;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() > name.size() + 3 && arg.substr(0, 2) == "--" && arg.substr(2, name.size()) == name &&
        arg[name.size() + 2] == '=')
      value = arg.substr(name.size() + 3);
  }
  return value;
}

std::unique_ptr<benchmark::BenchmarkReporter> csv_reporter() {
  // Marked for removal upstream, but still the format benchmark offers for --benchmark_out_format=csv.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);  // OpenCV's peers are measured on one core, like ours
  const bool csv_display = flag(argc, argv, "benchmark_format", "BENCHMARK_FORMAT", "console") == "csv";
  const bool csv_file = !flag(argc, argv, "benchmark_out", "BENCHMARK_OUT", "").empty() &&
                        flag(argc, argv, "benchmark_out_format", "BENCHMARK_OUT_FORMAT", "json") == "csv";
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::BenchmarkReporter* display = benchmark::CreateDefaultDisplayReporter();  // the library's own
  AllRowsAtOnce display_rows(*display);
  const auto file = csv_reporter();
  AllRowsAtOnce file_rows(*file);
  benchmark::RunSpecifiedBenchmarks(csv_display ? &display_rows : display, csv_file ? &file_rows : nullptr);
  benchmark::Shutdown();
  return 0;
}
