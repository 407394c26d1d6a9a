// No private key ships: the source tree (tests' own files aside, which make
// their keys at test time) and every built program and library of the app
// folder are scanned, as `strings` would read them, for the Base64 of a DER
// key ("MII" and a long run) and for PEM private-key headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/build_tree.h"
#include "tests/e2e/suite_app_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool IsBase64Byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

// The places in `bytes` where "MII" opens a Base64 run of at least
// `min_run` characters, or a PEM private key begins; each as an excerpt.
std::vector<std::string> KeyLikeRuns(std::string_view bytes,
                                     std::size_t min_run) {
  std::vector<std::string> found;
  for (std::size_t at = bytes.find("MII"); at != std::string_view::npos;
       at = bytes.find("MII", at + 1)) {
    std::size_t end = at;
    while (end < bytes.size() && IsBase64Byte(bytes[end])) ++end;
    if (end - at >= min_run) {
      found.push_back(std::string(bytes.substr(at, 24)) + "... (" +
                      std::to_string(end - at) + " characters)");
      at = end;
    }
  }
  if (const std::size_t pem = bytes.find("PRIVATE KEY-----");
      pem != std::string_view::npos) {
    found.push_back(std::string(bytes.substr(pem, 16)));
  }
  return found;
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(fs::file_size(file), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Files of the tests themselves: their keys are made when they run, and any
// fixture that held one would be here, clearly a test's.
bool IsTestFile(const fs::path& file) {
  const std::string name = file.filename().string();
  for (const char* mark :
       {"_test.", "_fake.", "_fake_", "_testing.", "_fixture.", "_fuzz."}) {
    if (name.find(mark) != std::string::npos) return true;
  }
  return false;
}

TEST(NoPrivateKeyTest, TheSourceTreeHoldsNone) {
  const fs::path root = QV_SOURCE_DIR;
  const std::set<std::string> skipped = {".git", "build", "run"};
  std::vector<std::string> found;
  std::size_t read = 0;
  for (auto it = fs::recursive_directory_iterator(root);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && skipped.contains(name)) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || IsTestFile(it->path())) continue;
    ++read;
    // A key in a source stands on one line: 40 characters are plenty.
    for (const std::string& run : KeyLikeRuns(ReadBytes(it->path()), 40)) {
      found.push_back(fs::relative(it->path(), root).string() + ": " + run);
    }
  }
  EXPECT_GT(read, 100u);
  EXPECT_TRUE(found.empty()) << found.front();
}

TEST(NoPrivateKeyTest, NoBuiltProgramOrLibraryHoldsOne) {
  std::set<fs::path> folders = {fs::path(QV_APP_DIR), BuiltAppDir()};
  std::vector<std::string> found;
  std::set<std::string> scanned;
  for (const fs::path& folder : folders) {
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing)) {
      if (!entry.is_regular_file()) continue;
      scanned.insert(entry.path().filename().string());
      // An RSA-1024 key is 844 characters; strings of 200 and more are
      // looked at.
      for (const std::string& run : KeyLikeRuns(ReadBytes(entry.path()), 200)) {
        found.push_back(entry.path().string() + ": " + run);
      }
    }
  }
  if (!scanned.contains("ZQ")) {
    GTEST_SKIP() << "the gateway ZQ is not built in " << BuiltAppDir();
  }
  for (const char* program : {"ZQ", "QvHandSet", "libqvBillPay.so"}) {
    EXPECT_TRUE(scanned.contains(program)) << program;
  }
  EXPECT_TRUE(found.empty()) << found.front();
}

TEST(NoPrivateKeyTest, TheScanFindsAKeyAndPassesOtherText) {
  const std::string key = "MIICdgIBADANBgkqhkiG9w0BAQEFAASCAmAwggJcAgEAAoGBAM" +
                          std::string(800, 'Q');
  EXPECT_EQ(KeyLikeRuns("\x01\x02" + key + "\x00", 200).size(), 1u);
  EXPECT_EQ(KeyLikeRuns("-----BEGIN PRIVATE KEY-----\n", 200).size(), 1u);
  EXPECT_TRUE(KeyLikeRuns("MIIpriv and MII alone", 40).empty());
  EXPECT_TRUE(KeyLikeRuns(std::string(900, 'A'), 200).empty());
}

}  // namespace
}  // namespace e2e
