// libCrcLib.so as an outside caller sees it: loaded by path, one C export.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/build_tree.h"

namespace {

using GetCrc32 = std::uint32_t (*)(const char*, std::int32_t);

// The full path makes dlopen skip the library search path, so the test always loads the
// libCrcLib.so that sits in the application directory.
const std::string kLibraryPath = std::string(QV_APP_DIR) + "/libCrcLib.so";

class CrcLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No display: the message box becomes a line on standard error.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Both display variables are removed and Qt is pointed at its offscreen platform, so neither
    // an X11 nor a Wayland session of the person running the tests can be picked up.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here with dlerror's
    // text rather than at the first call; RTLD_LOCAL keeps the library's symbols out of later
    // lookups.
    library_ = dlopen(kLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    getcrc32_ = reinterpret_cast<GetCrc32>(dlsym(library_, "getcrc32"));
    ASSERT_NE(getcrc32_, nullptr) << dlerror();
  }

  // Calls getcrc32 and returns what it wrote to standard error.
  std::string Call(const char* data, std::int32_t count, std::uint32_t& crc) {
    // The capture takes all of file descriptor 2 during the call, so anything else the library
    // writes there also ends up in the compared text.
    testing::internal::CaptureStderr();
    crc = getcrc32_(data, count);
    return testing::internal::GetCapturedStderr();
  }

  void* library_ = nullptr;
  GetCrc32 getcrc32_ = nullptr;
};

// Reads the command's standard output in 512-byte chunks until end of file; if popen fails the
// result is empty, and the exit status is not looked at.
std::string RunAndRead(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    output.append(buffer, n);
  pclose(pipe);
  return output;
}

TEST_F(CrcLibTest, ComputesTheCrcAndShowsTheText) {
  struct Case {
    const char* data;
    std::int32_t count;
    std::uint32_t want;
    const char* shown;
  };
  // The shown text runs to the zero byte while the CRC covers only `count` bytes: the fourth case
  // shows twelve characters but checksums nine.
  const Case cases[] = {
      {"123456789", 9, 0x89A1897F, "test: 123456789\n"},  // the check value
      {"", 0, 0, "test: \n"},
      {"abc", 0, 0, "test: abc\n"},  // no bytes: 0
      {"123456789abc", 9, 0x89A1897F,
       "test: 123456789abc\n"},       // whole text shown
      {"abc", -5, 0, "test: abc\n"},  // a negative count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    // Starting at 1 makes a wanted 0 prove that the call wrote its result.
    std::uint32_t crc = 1;
    EXPECT_EQ(Call(c.data, c.count, crc), c.shown);
    EXPECT_EQ(crc, c.want);
  }
}

TEST_F(CrcLibTest, AgreesWithZlibOverBitReflectedBytes) {
  std::string text;
  // (i * 37) % 255 lies in 0..254, so the bytes are 1..255 with no zero byte, and c_str() hands
  // over all 3000 of them.
  for (int i = 0; i < 3000; ++i) text += static_cast<char>(1 + (i * 37) % 255);
  std::vector<unsigned char> reflected;
  for (unsigned char byte : text) {
    unsigned char out = 0;
    for (int i = 0; i < 8; ++i) out |= ((byte >> i) & 1) << (7 - i);
    reflected.push_back(out);
  }
  // Starting zlib at 0xFFFFFFFF undoes its pre-inversion and the ~ undoes its final one;
  // reflecting the register's bits then gives CrcLib's CRC.
  std::uint32_t zlib_register = ~static_cast<std::uint32_t>(crc32(
      0xFFFFFFFFul, reflected.data(), static_cast<uInt>(reflected.size())));
  std::uint32_t want = 0;
  for (int i = 0; i < 32; ++i) want |= ((zlib_register >> i) & 1u) << (31 - i);
  std::uint32_t crc = 0;
  (void)Call(text.c_str(), static_cast<std::int32_t>(text.size()), crc);
  EXPECT_EQ(crc, want);
}

TEST_F(CrcLibTest, ExportsGetcrc32Only) {
  const std::string symbols =
      RunAndRead("nm -D --defined-only " + kLibraryPath);
  std::vector<std::string> exported;
  std::size_t at = 0;
  // Each nm line ends with the symbol name after its last space; a line with no space, such as an
  // empty last line, adds nothing.
  while (at < symbols.size()) {
    const std::size_t end = symbols.find('\n', at);
    const std::string line = symbols.substr(at, end - at);
    at = end == std::string::npos ? symbols.size() : end + 1;
    const std::size_t name = line.rfind(' ');
    if (name != std::string::npos) exported.push_back(line.substr(name + 1));
  }
  // An exact comparison, so any second defined dynamic symbol fails the test, and nm's full output
  // is printed with the failure.
  EXPECT_EQ(exported, std::vector<std::string>{"getcrc32"}) << symbols;
}

}  // namespace
