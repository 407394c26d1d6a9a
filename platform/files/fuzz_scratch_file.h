// FuzzScratchFile: the file a fuzz target reads its input from, rewritten
// with each input and removed when the process ends (fuzz targets only).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files/atomic_file.h"

namespace platform::files {

class FuzzScratchFile {
 public:
  // A file named `name` in a folder of this process under the temporary
  // folder.
  explicit FuzzScratchFile(std::string_view name)
      : folder_(std::filesystem::temp_directory_path() /
                ("qv-fuzz-" + std::to_string(::getpid()))),
        path_(folder_ / name) {}
  ~FuzzScratchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  FuzzScratchFile(const FuzzScratchFile&) = delete;
  FuzzScratchFile& operator=(const FuzzScratchFile&) = delete;

  // Replaces the file's bytes (the folder is made on the first write).
  const std::filesystem::path& Write(std::string_view bytes) {
    ReplaceFileUnsynced(path_, bytes);
    return path_;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

}  // namespace platform::files
