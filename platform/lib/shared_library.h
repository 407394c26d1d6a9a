// A library of the system's family, found by its Windows name in the program
// folder and loaded by absolute path (the search path is never used). Each
// object owns one load; the library is unloaded when the object goes. Any
// thread; one object is used by one thread at a time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::lib {

// The Linux file name of a library named the Windows way: "qvSq.dll" ->
// "libqvSq.so", "CpApi.DLL" -> "libCpApi.so"; a name already ending in ".so"
// stands as it is. Refuses (Failure with the reason) an empty name, ".", "..",
// a name with '/', '\', ':' or a NUL byte: a library is always a file directly
// in its folder.
[[nodiscard]] core::Result<std::string> LinuxLibraryName(
    std::string_view file_name);

// The absolute path of the library `file_name` (a Windows or Linux name) in
// `dir`, the file name matched without regard to case. Failure when the name
// is refused or no such regular file is there.
[[nodiscard]] core::Result<std::filesystem::path> FindLibraryFile(
    const std::filesystem::path& dir, std::string_view file_name);

class SharedLibrary {
 public:
  // Loads `file` (an absolute path) with its symbols resolved now and kept
  // local to it. Failure with the loader's reason when it cannot be loaded.
  [[nodiscard]] static core::Result<SharedLibrary> Load(
      const std::filesystem::path& file);

  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The address of the export `name`, or nullptr when the library lacks it.
  // Valid while this object lives.
  void* FindSymbol(const std::string& name) const;

  // FindSymbol as a function pointer of type `Fn`.
  template <typename Fn>
  Fn FindFunction(const std::string& name) const {
    return reinterpret_cast<Fn>(FindSymbol(name));
  }

  const std::filesystem::path& file() const { return file_; }

 private:
  SharedLibrary(void* handle, std::filesystem::path file)
      : handle_(handle), file_(std::move(file)) {}

  void* handle_ = nullptr;
  std::filesystem::path file_;
};

}  // namespace platform::lib
