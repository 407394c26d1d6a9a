// Throughput of our CRC-32 (CrcLib's routine and its export getcrc32 as a
// caller loads it), MD5 and SHA-1 beside the outside implementations in the
// same run: zlib's crc32 and OpenSSL's MD5 and SHA-1. zlib's CRC-32 is the
// bit-reflected variant of the same polynomial: the same work per byte. The
// export also stands beside its own floor: zlib's crc32 plus the one write of
// the notice line each call makes without a display. On a processor with
// the SHA extensions the SHA-1 pair runs once more in a child with them
// masked for OpenSSL (OPENSSL_ia32cap), as on a processor without. Ends with
// a summary of ours / theirs per size.
#include <benchmark/benchmark.h>
#include <cpuid.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "backoffice/common/crypto/md5.h"
#include "backoffice/common/crypto/sha.h"
#include "crclib/crc32.h"
#include "tests/build_tree.h"

namespace {

const std::vector<std::int64_t> kSizes = {64, 1024, 64 * 1024, 1024 * 1024};

const std::string& Bytes() {
  static const std::string bytes = [] {
    std::mt19937 random(1);
    std::string text(kSizes.back(), '\0');
    for (char& c : text) c = static_cast<char>(random());
    return text;
  }();
  return bytes;
}

// Text bytes without a zero byte, the texts getcrc32 is given.
const std::string& Text() {
  static const std::string text = [] {
    std::mt19937 random(2);
    std::string bytes(kSizes.back(), '\0');
    for (char& c : bytes) c = static_cast<char>('A' + random() % 58);
    return bytes;
  }();
  return text;
}

template <typename Digest>
void Measure(benchmark::State& state, Digest digest,
             const std::string& bytes = Bytes()) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(digest(bytes.data(), size));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Crc32Ours(benchmark::State& state) {
  Measure(state,
          [](const char* p, std::size_t n) { return crclib::Crc32(p, n); });
}

void Crc32Zlib(benchmark::State& state) {
  Measure(state, [](const char* p, std::size_t n) {
    return crc32(0, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n));
  });
}

using Getcrc32 = std::uint32_t (*)(const char*, std::int32_t);

// The export shows its text to the person at the machine; without a display
// it writes the text to standard error, sent to /dev/null while it runs.
void Crc32Export(benchmark::State& state) {
#ifdef QV_CRCLIB_PATH
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  void* library = dlopen(QV_CRCLIB_PATH, RTLD_NOW | RTLD_LOCAL);
  const auto getcrc32 =
      library != nullptr
          ? reinterpret_cast<Getcrc32>(dlsym(library, "getcrc32"))
          : nullptr;
  if (getcrc32 == nullptr) {
    state.SkipWithError("libCrcLib.so cannot be loaded");
    return;
  }
  // A text of the measured length, as a caller passes it.
  const std::string text =
      Text().substr(0, static_cast<std::size_t>(state.range(0)));
  std::fflush(stderr);
  const int saved_stderr = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  Measure(
      state,
      [getcrc32](const char* p, std::size_t n) {
        return getcrc32(p, static_cast<std::int32_t>(n));
      },
      text);
  std::fflush(stderr);
  dup2(saved_stderr, 2);
  close(null);
  close(saved_stderr);
#else
  state.SkipWithError("built without libCrcLib.so");
#endif
}

// zlib's crc32 and one write of the notice line "test: TEXT" to /dev/null:
// what the export does at the least.
void Crc32ZlibAndWrite(benchmark::State& state) {
  const std::string text =
      Text().substr(0, static_cast<std::size_t>(state.range(0)));
  const std::string line = "test: " + text + "\n";
  const int null = open("/dev/null", O_WRONLY);
  Measure(
      state,
      [&](const char* p, std::size_t n) {
        const auto crc =
            crc32(0, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n));
        benchmark::DoNotOptimize(write(null, line.data(), line.size()));
        return crc;
      },
      text);
  close(null);
}

void Md5Ours(benchmark::State& state) {
  Measure(state, [](const char* p, std::size_t n) {
    return backoffice::common::Md5Digest(std::string_view(p, n));
  });
}

void Sha1Ours(benchmark::State& state) {
  Measure(state, [](const char* p, std::size_t n) {
    backoffice::common::TSHA sha;
    sha.UpdateBytes(p, n);
    sha.FinishHash();
    return sha.Digest();
  });
}

// OpenSSL through EVP with the algorithm fetched once and one context reused,
// its fastest general road.
void OpensslDigest(benchmark::State& state, const char* name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  Measure(state, [&](const char* p, std::size_t n) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestInit_ex2(context, md, nullptr);
    EVP_DigestUpdate(context, p, n);
    EVP_DigestFinal_ex(context, out, &length);
    return out[0];
  });
  EVP_MD_CTX_free(context);
  EVP_MD_free(md);
}

void Md5Openssl(benchmark::State& state) { OpensslDigest(state, "MD5"); }
void Sha1Openssl(benchmark::State& state) { OpensslDigest(state, "SHA1"); }

// Keeps each run's bytes per second for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end() || run.error_occurred) continue;
      const bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const std::string name = run.run_name.str();
      if (median || !medians_.count(name)) rates_[name] = rate->second.value;
      if (median) medians_[name] = true;
    }
  }
  double Rate(const std::string& name) const {
    const auto found = rates_.find(name);
    return found == rates_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> rates_;
  std::map<std::string, bool> medians_;
};

}  // namespace

// The child's environment variable, and the OpenSSL capability mask that
// hides the SHA extensions (CPUID leaf 7, EBX bit 29).
constexpr char kWithoutShaNi[] = "QV_DIGESTS_WITHOUT_SHA_NI";

bool HasShaExtensions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 &&
         (ebx & bit_SHA) != 0;
}

// Runs this program again for the SHA-1 pair with the SHA extensions hidden.
void RunWithoutShaExtensions() {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    setenv(kWithoutShaNi, "1", 1);
    setenv("OPENSSL_ia32cap", ":~0x20000000", 1);
    char filter[] = "--benchmark_filter=^Sha1/";
    char* args[] = {const_cast<char*>("/proc/self/exe"), filter, nullptr};
    execv("/proc/self/exe", args);
    _exit(127);
  }
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
}

int main(int argc, char** argv) {
  struct Pair {
    const char* title;
    const char* theirs_label;
    const char* ours;
    void (*ours_fn)(benchmark::State&);
    const char* theirs;
    void (*theirs_fn)(benchmark::State&);
  };
  const Pair pairs[] = {
      {"CRC-32", "zlib", "Crc32/ours", Crc32Ours, "Crc32/zlib", Crc32Zlib},
      {"getcrc32", "zlib", "Crc32/export", Crc32Export, "Crc32/zlib",
       Crc32Zlib},
      {"getcrc32", "zlib+write", "Crc32/export", Crc32Export,
       "Crc32/zlib_write", Crc32ZlibAndWrite},
      {"MD5", "OpenSSL", "Md5/ours", Md5Ours, "Md5/openssl", Md5Openssl},
      {"SHA-1", "OpenSSL", "Sha1/ours", Sha1Ours, "Sha1/openssl", Sha1Openssl},
  };
  std::set<std::string> registered;
  for (const Pair& pair : pairs) {
    for (const char* name : {pair.ours, pair.theirs}) {
      if (!registered.insert(name).second) continue;
      auto* bench = benchmark::RegisterBenchmark(
          name, name == pair.ours ? pair.ours_fn : pair.theirs_fn);
      for (std::int64_t size : kSizes) bench->Arg(size);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const bool masked = std::getenv(kWithoutShaNi) != nullptr;
  std::printf("\nours / theirs, bytes per second (above 1: ours faster)%s\n",
              masked ? ", SHA extensions hidden from OpenSSL" : "");
  for (const Pair& pair : pairs) {
    for (std::int64_t size : kSizes) {
      const std::string suffix = std::string("/").append(std::to_string(size));
      const double ours = reporter.Rate(pair.ours + suffix);
      const double theirs = reporter.Rate(pair.theirs + suffix);
      if (ours <= 0 || theirs <= 0) continue;
      std::printf("%-6s %8lld bytes: %5.2f  (ours %8.1f MB/s, %s %8.1f MB/s)\n",
                  pair.title, static_cast<long long>(size), ours / theirs,
                  ours / 1e6, pair.theirs_label, theirs / 1e6);
    }
  }
  if (!masked && HasShaExtensions()) RunWithoutShaExtensions();
  return 0;
}
