// TempAppDir: a fresh program folder for one test, removed afterwards (tests
// only). The machine key of secret settings lives in it as well.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/files/app_dir.h"

namespace gateway::data {

class TempAppDir {
 public:
  TempAppDir() : path_(MakeDir()), scoped_(path_) {}
  ~TempAppDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static std::filesystem::path MakeDir() {
    std::string name =
        (std::filesystem::temp_directory_path() / "gateway-data-XXXXXX")
            .string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return name;
  }
  std::filesystem::path path_;
  platform::files::ScopedAppDir scoped_;
};

}  // namespace gateway::data
