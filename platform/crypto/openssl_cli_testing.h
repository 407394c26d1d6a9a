// Test-only: the `openssl` program as an outside reference and as the maker of
// test keys and certificates, in a scratch folder removed afterwards. Keys
// and certificates are made at test time; none is kept in the tree. One
// thread.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/proc/process.h"

namespace platform::crypto::testing {

class OpensslCli {
 public:
  OpensslCli() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qv-openssl-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    folder_ = pattern;
  }
  ~OpensslCli() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  OpensslCli(const OpensslCli&) = delete;
  OpensslCli& operator=(const OpensslCli&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path File(const std::string& name) const {
    return folder_ / name;
  }

  // Runs openssl with `args`; throws when it does not end well.
  void Run(const std::vector<std::string>& args) const {
    proc::StartOptions options;
    options.capture_output = true;
    options.working_dir = folder_;
    proc::Process openssl =
        proc::Process::Start("/usr/bin/openssl", args, options);
    const auto status = openssl.WaitFor(std::chrono::minutes(2));
    if (status != 0) {
      throw std::runtime_error("openssl " + args.front() +
                               " failed: " + openssl.ReadOutput());
    }
  }

  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(File(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // A new RSA key `name`.pem; returns it as one-line Base64 PKCS #8 DER.
  std::string MakeRsaKey(const std::string& name, int bits = 1024) const {
    Run({"genpkey", "-algorithm", "RSA", "-pkeyopt",
         "rsa_keygen_bits:" + std::to_string(bits), "-out", name + ".pem"});
    Run({"pkcs8", "-topk8", "-nocrypt", "-in", name + ".pem", "-outform", "DER",
         "-out", name + ".p8"});
    return Base64Of(name + ".p8");
  }
  // The public key of `name`.pem as one-line Base64 SubjectPublicKeyInfo.
  std::string PublicKey(const std::string& name) const {
    Run({"pkey", "-in", name + ".pem", "-pubout", "-outform", "DER", "-out",
         name + ".pub"});
    return Base64Of(name + ".pub");
  }
  // `openssl dgst -sha1 -sign` of `text` with `name`.pem, as Base64.
  std::string SignSha1(const std::string& name, std::string_view text) const {
    Write("message.txt", text);
    Run({"dgst", "-sha1", "-sign", name + ".pem", "-out", "message.sig",
         "message.txt"});
    return Base64Of("message.sig");
  }
  // `openssl dgst` of `text` with `digest` ("-md5", "-sha1"), lower-case hex.
  std::string Digest(const std::string& digest, std::string_view text) const {
    Write("digest.txt", text);
    Run({"dgst", digest, "-r", "-out", "digest.out", "digest.txt"});
    const std::string line = Read("digest.out");
    return line.substr(0, line.find(' '));
  }

  // A test certificate authority `name` (`name`.pem, `name`-key.pem).
  void MakeCa(const std::string& name) const {
    Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
         "/CN=" + name, "-keyout", name + "-key.pem", "-out", name + ".pem"});
  }
  // A server certificate for "localhost" and 127.0.0.1 (`name`.pem,
  // `name`-key.pem), signed by the authority `ca`, or by itself when `ca` is
  // empty.
  void MakeServerCert(const std::string& name, const std::string& ca) const {
    Write(name + ".ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    if (ca.empty()) {
      Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
           "-subj", "/CN=localhost", "-addext",
           "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
           name + "-key.pem", "-out", name + ".pem"});
      return;
    }
    Run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
         "-keyout", name + "-key.pem", "-out", name + ".csr"});
    Run({"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey",
         ca + "-key.pem", "-CAcreateserial", "-days", "2", "-extfile",
         name + ".ext", "-out", name + ".pem"});
  }

 private:
  std::string Base64Of(const std::string& name) const {
    Run({"base64", "-A", "-in", name, "-out", name + ".b64"});
    std::string text = Read(name + ".b64");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    return text;
  }

  std::filesystem::path folder_;
};

}  // namespace platform::crypto::testing
