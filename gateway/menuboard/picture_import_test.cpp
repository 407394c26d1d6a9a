/*
 * Tests index-line parsing, then runs the whole picture import against a local fake HTTP server
 * whose answer depends on the request path. Each fixture gets a temporary AppDir, a fixed clock
 * and a noise JPEG, and writes an index file of CR LF lines. It then runs ImportPictures with a
 * RecordingWait, reads the GBK log back as UTF-8 lines and checks which files appeared under
 * CaipPic. The handler reads jpeg_, huge_ and wide_, which are declared before server_ and so are
 * built before it can answer.
 */
#include "gateway/menuboard/picture_import.h"

#include <gtest/gtest.h>

#include <random>

#include "gateway/data/fixed_clock_fake.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/menuboard/wait_fake.h"
#include "platform/files/atomic_file.h"
#include "platform/image/bmp_file.h"
#include "platform/image/jpeg_file.h"
#include "platform/net/http_server_fake.h"
#include "platform/text/cp936.h"

namespace gateway::menuboard {
namespace {

namespace image = platform::image;
using platform::net::FakeHttpAnswer;
using platform::net::FakeHttpRequest;

// Noise, so that the JPEG is well over the 1024 bytes of a picture.
std::string NoiseJpeg(int width, int height) {
  image::Bitmap picture(width, height);
  // A fixed seed makes the noise, and so the JPEG bytes, the same on every run.
  std::mt19937 random(7);
  image::Color* dots = picture.data();
  for (std::size_t i = 0; i < picture.dots().size(); ++i)
    dots[i] = random() & 0xFFFFFF;
  return image::EncodeJpeg(picture, 85);
}

// Gives the GBK bytes an index file holds on disk for a UTF-8 literal.
std::string Gbk(std::string_view utf8) {
  return platform::text::ToGbk(utf8).bytes();
}

// Splits the log at CR LF; text after the last CR LF is dropped, so a final line without its line
// end is not counted.
std::vector<std::string> LogLines(const std::filesystem::path& log) {
  const std::string text = platform::text::FromGbk(
      platform::text::GbkText(platform::files::ReadFile(log)));
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(ParseIndexLineTest, CodeIsTheFirstEightColumns) {
  struct Case {
    std::string line;
    const char* code;
    const char* address;
  };
  const Case cases[] = {
      {"01001   http://h/p/01001.jpg", "01001", "http://h/p/01001.jpg"},
      // A longer code: the rest belongs to the address.
      {"0100123456http://h/a.jpg", "01001234", "56http://h/a.jpg"},
      // Blanks and non-ASCII in the address are encoded, delimiters kept.
      {Gbk("01002   http://h/图 1.jpg?a=1&b=%41  "), "01002",
       "http://h/%E5%9B%BE%201.jpg?a=1&b=%41"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const IndexLine parsed = ParseIndexLine(platform::text::GbkText(c.line));
    EXPECT_EQ(parsed.code, c.code) << c.line;
    EXPECT_EQ(parsed.address, c.address) << c.line;
  }
}

class PictureImportTest : public ::testing::Test {
 protected:
  PictureImportTest()
      : jpeg_(NoiseJpeg(400, 200)),
        server_([this](const FakeHttpRequest& request) {
          return Answer(request);
        }) {}

  // Bodies of different sizes and kinds answer with 200, /moved.jpg answers with 302 and a
  // Location header, and any other path, such as /missing.jpg, answers with 404.
  FakeHttpAnswer Answer(const FakeHttpRequest& request) {
    const std::string path = request.path();
    if (path == "/big.jpg") return {200, jpeg_, "image/jpeg"};
    if (path == "/small.jpg") return {200, "tiny", "image/jpeg"};
    if (path == "/huge.jpg") return {200, huge_, "image/jpeg"};
    if (path == "/wide.jpg") return {200, wide_, "image/jpeg"};
    // The 2000 bytes pass the 1024-byte minimum, so the import has to reject this body by its
    // content.
    if (path == "/page.jpg") return {200, std::string(2000, '<'), "text/html"};
    if (path == "/moved.jpg") {
      FakeHttpAnswer moved(302, "", "text/html");
      moved.headers.push_back("Location: /big.jpg");
      return moved;
    }
    return {404, "no such picture", "text/html"};
  }

  // Always the same index.txt, replaced on every call, so the second import in a test reads only
  // its own lines.
  std::filesystem::path WriteIndex(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    const std::filesystem::path index = dir_.path() / "index.txt";
    platform::files::WriteFileAtomically(index, bytes);
    return index;
  }

  // Pads the code with blanks to 8 columns: "01001" becomes "01001   " followed by the server's
  // base URL and the path; a code longer than 8 would push into the address columns.
  std::string Line(const char* code, const std::string& path) {
    std::string line = code;
    line.resize(std::max<std::size_t>(8, line.size()), ' ');
    return line + server_.base_url() + path;
  }

  gateway::data::TempAppDir dir_;
  // The first log line is expected to show this clock's fixed time.
  gateway::data::FixedClock clock_{2026, 3, 5};
  std::string jpeg_;
  // Past a cap of 1 MiB (the import's own 32 MiB only takes longer).
  std::string huge_ = std::string((std::size_t{1} << 20) + 1, 'x');
  // One dot wider than the 16384 that the failure line for this picture is expected to name.
  std::string wide_ = NoiseJpeg(16385, 8);
  platform::net::FakeHttpServer server_;
};

// Nine index lines give nine log lines: the header and eight events, since the small body writes
// none.
TEST_F(PictureImportTest, ImportsGoodPicturesAndLogsEveryOtherLine) {
  const std::string base = server_.base_url();
  const std::filesystem::path index = WriteIndex({
      Line("01001", "/big.jpg"),
      Line("01002", "/small.jpg"),
      Line("01003", "/missing.jpg"),
      "01004   http://127.0.0.1:1/refused.jpg",
      Line("01005", "/wide.jpg"),
      Line("../x", "/big.jpg"),
      Line("01006", "/huge.jpg"),
      Line("01007", "/page.jpg"),
      Line("01008", "/moved.jpg"),
  });
  std::vector<std::string> waits;
  RecordingWait wait(waits);
  const std::filesystem::path log =
      ImportPictures(index, {1024, 266, std::size_t{1} << 20}, wait, clock_);
  EXPECT_EQ(log, dir_.path() / "~import.txt");

  const std::vector<std::string> lines = LogLines(log);
  ASSERT_EQ(lines.size(), 9u) << "the small body leaves no line";
  EXPECT_EQ(lines[0], "2026-03-05 12:00:00 导入图片");
  EXPECT_EQ(lines[1], "导入" + base + "/big.jpg 完成=>01001.jpg");
  EXPECT_EQ(lines[2], "导入" + base + "/missing.jpg 失败 =>HTTP 404");
  EXPECT_EQ(lines[3].rfind("导入http://127.0.0.1:1/refused.jpg 失败 =>", 0), 0u)
      << lines[3];
  EXPECT_EQ(lines[4].rfind("导入" + base + "/wide.jpg 失败 =>", 0), 0u);
  EXPECT_NE(lines[4].find("16384"), std::string::npos) << lines[4];
  // The invalid code is logged with its address; the checks below show that no x.bmp appears in
  // the app dir or its parent.
  EXPECT_EQ(lines[5], "导入" + base + "/big.jpg 失败 =>菜品编号无效：../x");
  EXPECT_NE(lines[6].find("/huge.jpg 失败 =>"), std::string::npos) << lines[6];
  EXPECT_NE(lines[6].find("larger than 1048576"), std::string::npos);
  EXPECT_NE(lines[7].find("/page.jpg 失败 =>not a picture"), std::string::npos)
      << lines[7];
  // The redirect is an answer of its own, never followed.
  EXPECT_EQ(lines[8], "导入" + base + "/moved.jpg 失败 =>HTTP 302");
  // The last request is /moved.jpg itself, so the Location header never led to a second fetch of
  // /big.jpg.
  EXPECT_EQ(server_.requests().back().path(), "/moved.jpg");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "CaipPic" / "01008.bmp"));

  EXPECT_EQ(image::LoadBmpFile(dir_.path() / "CaipPic" / "01001t.bmp").width(),
            266);
  // The main picture is read back as a JPEG despite its .bmp name, still 400 wide, below the
  // picture width of 1024.
  EXPECT_EQ(image::LoadJpegFile(dir_.path() / "CaipPic" / "01001.bmp").width(),
            400);
  for (const char* absent :
       {"01002.bmp", "01005.bmp", "01006.bmp", "01007.bmp", "01007t.bmp"}) {
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "CaipPic" / absent))
        << absent;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x.bmp"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "x.bmp"));
  // The wait window gets the show text and one progress text, for the first of the nine lines.
  EXPECT_EQ(waits,
            (std::vector<std::string>{"show:导入图片...", "导入..1 / 9"}));
}

TEST_F(PictureImportTest, EachImportStartsItsLogAfresh) {
  std::vector<std::string> waits;
  RecordingWait wait(waits);
  ImportPictures(WriteIndex({Line("01003", "/missing.jpg")}), {}, wait, clock_);
  const std::filesystem::path log =
      ImportPictures(WriteIndex({Line("01001", "/big.jpg")}), {}, wait, clock_);
  // The second log holds only its header and its own line; nothing of the first run's 404 line
  // remains.
  EXPECT_EQ(LogLines(log).size(), 2u);
  EXPECT_EQ(ImportSettings{}.max_body_bytes, std::size_t{32} << 20);
}

}  // namespace
}  // namespace gateway::menuboard
