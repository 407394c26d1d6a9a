// Time to encode one symbol with our encoder beside libqrencode in the same
// run, both with the mask chosen automatically: a 60-byte address at 9-M and
// 2,000 bytes at 40-L. Ends with ours / libqrencode per case. Prints only.
#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/qr/qr_encoder.h"

namespace {

// One benchmark argument. CaseAt picks these by the value passed to Arg in main, and the printed
// summary uses name.
struct Case {
  const char* name;
  int version;
  int level;  // 0 L, 1 M
  std::string text;
};

// The array is built on the first call and lives for the process, so the returned reference stays
// valid; index must be 0 or 1. The long text appends "row N;" pieces until it holds at least 2,000
// bytes, then cuts it to exactly 2,000.
const Case& CaseAt(int index) {
  static const Case cases[] = {
      {"url60_9M", 9, 1,
       "https://fp.example.com/invoice/scan?code=0123456789ABCDEF&no=42"},
      {"bytes2000_40L", 40, 0,
       [] {
         std::string text;
         for (int i = 0; text.size() < 2000; ++i)
           text += "row " + std::to_string(i) + ";";
         return text.substr(0, 2000);
       }()},
  };
  return cases[index];
}

void Ours(benchmark::State& state) {
  const Case& c = CaseAt(static_cast<int>(state.range(0)));
  // Made once, outside the timed loop, so each iteration measures Encode alone.
  auto encoder = std::make_unique<platform::qr::QrEncoder>();
  const std::span<const std::uint8_t> data(
      reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
  for (auto _ : state) {
    // The result goes unchecked. Mode and mask stay automatic, the request's defaults.
    const bool ok =
        encoder->Encode(data, {.version = c.version, .level = c.level});
    benchmark::DoNotOptimize(ok);
    // Keeps the compiler from dropping Encode's stores into the encoder as unused.
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.name);
}

void Libqrencode(benchmark::State& state) {
  const Case& c = CaseAt(static_cast<int>(state.range(0)));
  const QRecLevel level = c.level == 0 ? QR_ECLEVEL_L : QR_ECLEVEL_M;
  for (auto _ : state) {
    // libqrencode allocates a new symbol on each call, and it is freed inside the loop, so its
    // timing includes that allocation and free.
    QRcode* code =
        QRcode_encodeData(static_cast<int>(c.text.size()),
                          reinterpret_cast<const unsigned char*>(c.text.data()),
                          c.version, level);
    benchmark::DoNotOptimize(code);
    QRcode_free(code);
  }
  state.SetLabel(c.name);
}

// Keeps the real time of each run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Error runs and aggregates other than the median are skipped; each kept run replaces any
  // earlier time under the same name.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
        continue;
      // Real time per iteration in the reporter's time unit; main divides it by 1e3 to print
      // microseconds, which holds for the default unit of nanoseconds.
      times_[run.run_name.str()] = run.GetAdjustedRealTime();
    }
  }
  double Time(const std::string& name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Arg 0 and 1 become the "/0" and "/1" name suffixes that main looks up after the run.
  benchmark::RegisterBenchmark("QrEncode/ours", Ours)->Arg(0)->Arg(1);
  benchmark::RegisterBenchmark("QrEncode/libqrencode", Libqrencode)
      ->Arg(0)
      ->Arg(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nencode time, libqrencode / ours (above 1: ours faster)\n");
  for (int i = 0; i < 2; ++i) {
    const std::string suffix = "/" + std::to_string(i);
    const double ours = reporter.Time("QrEncode/ours" + suffix);
    const double theirs = reporter.Time("QrEncode/libqrencode" + suffix);
    // A case filtered out on the command line, or one that failed, has no time and is left out of
    // the summary.
    if (ours <= 0 || theirs <= 0) continue;
    std::printf("%-14s %5.2f  (ours %9.1f us, libqrencode %9.1f us)\n",
                CaseAt(i).name, theirs / ours, ours / 1e3, theirs / 1e3);
  }
  return 0;
}
