// Test-only: digests of bytes computed by an outside program (md5sum,
// sha1sum, openssl), the reference our own MD5 and SHA-1 are checked against.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii_case.h"

namespace backoffice::common::testing {

// Runs `command` followed by the name of a temporary file that holds `bytes`
// and returns the first word of its output in upper case (the digest of
// "md5sum FILE", "sha1sum FILE" or "openssl dgst -r -md5 FILE").
inline std::string OutsideDigest(const std::string& command,
                                 std::string_view bytes) {
  char path[] = "/tmp/qv-digest-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(fd);
  std::string output;
  if (written == bytes.size()) {
    FILE* pipe = popen((command + " " + path).c_str(), "r");
    if (pipe != nullptr) {
      char buffer[256];
      std::size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
      }
      if (pclose(pipe) != 0) output.clear();
    }
  }
  unlink(path);
  if (output.empty()) throw std::runtime_error(command + " gave no digest");
  output.resize(output.find_first_of(" \t\n"));
  return platform::text::ToUpperAscii(output);
}

struct DigestInput {
  const char* why;
  std::string bytes;
};

// Inputs on every boundary of the 64-byte blocks and their padding.
inline std::vector<DigestInput> DigestInputs() {
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
  std::string counting;
  for (int i = 0; i < 5000; ++i) counting += static_cast<char>('0' + i % 43);
  return {
      {"empty", ""},
      {"one byte", "a"},
      {"RFC example", "abc"},
      {"RFC example", "message digest"},
      {"RFC example", "abcdefghijklmnopqrstuvwxyz"},
      {"two blocks after padding",
       "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
      {"GBK bytes", "\xb2\xe2\xca\xd4\xb2\xcb\xc6\xb7"},
      {"every byte value", all_bytes},
      {"55: padding fits one block", std::string(55, 'x')},
      {"56: padding needs a second block", std::string(56, 'x')},
      {"63", std::string(63, 'x')},
      {"64: one whole block", std::string(64, 'x')},
      {"65", std::string(65, 'x')},
      {"119", std::string(119, 'y')},
      {"120", std::string(120, 'y')},
      {"2048", counting.substr(0, 2048)},
      {"2049", counting.substr(0, 2049)},
      {"5000", counting},
      {"a million", std::string(1000000, 'a')},
  };
}

}  // namespace backoffice::common::testing
