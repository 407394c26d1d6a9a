// The menu board's picture work: a 2000 x 1000 JPEG photo made into the
// 1024-wide picture and the 266-wide thumbnail (with and without writing the
// files), beside decoding the photo alone (the floor, at its stored size and
// at the size the conversion decodes it at); and a batch import of 200 such
// photos from a loopback server, beside fetching them alone. Goal: 500 pictures
// within a minute. Prints only.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "gateway/menuboard/pad_pictures.h"
#include "gateway/menuboard/picture_import.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/image/jpeg_file.h"
#include "platform/net/http_client.h"
#include "platform/net/http_server_fake.h"

namespace {

namespace fs = std::filesystem;
namespace image = platform::image;
namespace menuboard = gateway::menuboard;

constexpr int kImportCount = 200;

// Smooth shades with a little grain, as a photo compresses.
const std::string& Photo() {
  static const std::string photo = [] {
    image::Bitmap picture(2000, 1000);
    std::mt19937 random(11);
    for (int y = 0; y < 1000; ++y) {
      for (int x = 0; x < 2000; ++x) {
        const unsigned grain = random() % 24;
        picture.set_pixel(x, y,
                          ((x / 8 + grain) & 0xFF) << 16 |
                              ((y / 4 + grain) & 0xFF) << 8 |
                              ((x + y) / 12 & 0xFF));
      }
    }
    return image::EncodeJpeg(picture, 90);
  }();
  return photo;
}

// A scratch program folder for the run.
class ScratchAppDir {
 public:
  ScratchAppDir() : path_(Make()), scoped_(path_) {}
  ~ScratchAppDir() { fs::remove_all(path_); }

 private:
  static fs::path Make() {
    std::string pattern =
        (fs::temp_directory_path() / "qv-pictures-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }
  fs::path path_;
  platform::files::ScopedAppDir scoped_;
};

void ConvertPhoto(benchmark::State& state) {
  ScratchAppDir dir;
  const menuboard::DishPictureFiles files =
      menuboard::DishPicturePaths("01001");
  for (auto _ : state) {
    const menuboard::ConvertResult result =
        menuboard::ConvertPictureBytes(Photo(), files, 1024, 266);
    if (!result.ok) state.SkipWithError(result.reason.c_str());
  }
  state.counters["pictures/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ConvertPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

// The conversion without the files: decoding and scaling only.
void ScalePhoto(benchmark::State& state) {
  for (auto _ : state) {
    const menuboard::DishBitmaps bitmaps =
        menuboard::ScaleDishPicture(Photo(), 1024, 266);
    benchmark::DoNotOptimize(bitmaps.thumbnail.dots().data());
  }
}
BENCHMARK(ScalePhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floors: libjpeg decoding the photo at its stored size, and at the 5/8
// the conversion decodes it at; nothing drawn or written.
void DecodePhoto(benchmark::State& state) {
  for (auto _ : state) {
    const image::Bitmap picture =
        image::DecodeJpegAtLeast(Photo(), static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(picture.dots().data());
  }
}
BENCHMARK(DecodePhoto)
    ->Arg(2000)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

class NoWait final : public gateway::pay::TfrmWait {
 public:
  void ShowWaiting(std::string_view) override {}
  void SetWaitText(std::string_view) override {}
};

void ImportPhotos(benchmark::State& state) {
  ScratchAppDir dir;
  platform::net::FakeHttpServer server(
      [](const platform::net::FakeHttpRequest&) {
        return platform::net::FakeHttpAnswer(200, Photo(), "image/jpeg");
      });
  std::string index;
  for (int i = 0; i < kImportCount; ++i) {
    index += "0" + std::to_string(10000 + i) + "  " + server.base_url() + "/" +
             std::to_string(i) + ".jpg\r\n";
  }
  const fs::path index_file = platform::files::AppPath("index.txt");
  platform::files::WriteFileAtomically(index_file, index);
  NoWait wait;
  for (auto _ : state) menuboard::ImportPictures(index_file, {1024, 266}, wait);
  const double pictures =
      static_cast<double>(state.iterations()) * kImportCount;
  state.counters["pictures/s"] =
      benchmark::Counter(pictures, benchmark::Counter::kIsRate);
  state.counters["s_per_500"] =
      benchmark::Counter(pictures / 500.0, benchmark::Counter::kIsRate |
                                               benchmark::Counter::kInvert);
}
BENCHMARK(ImportPhotos)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The floor: fetching the same 200 photos, nothing converted.
void FetchPhotos(benchmark::State& state) {
  platform::net::FakeHttpServer server(
      [](const platform::net::FakeHttpRequest&) {
        return platform::net::FakeHttpAnswer(200, Photo(), "image/jpeg");
      });
  platform::net::HttpClient client;
  for (auto _ : state) {
    for (int i = 0; i < kImportCount; ++i) {
      benchmark::DoNotOptimize(
          client.Get(server.base_url() + "/" + std::to_string(i) + ".jpg")
              .body.size());
    }
  }
}
BENCHMARK(FetchPhotos)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
