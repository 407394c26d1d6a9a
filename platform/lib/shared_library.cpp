/*
 * Turns a Windows-style library name into a Linux ".so" file name, finds that file in a folder,
 * and loads it by absolute path with dlopen. FindLibraryFile checks the name with
 * LinuxLibraryName, makes the folder absolute and resolves the name there with files::ResolvePath
 * before checking that a regular file exists. Load accepts only an absolute path and wraps the
 * dlopen handle in a move-only SharedLibrary. Each object owns its handle: it calls dlclose when
 * destroyed or move-assigned over, and FindSymbol forwards to dlsym.
 */
#include "platform/lib/shared_library.h"

#include <dlfcn.h>

#include <system_error>
#include <utility>

#include "platform/files/app_dir.h"
#include "platform/text/ascii_case.h"

namespace platform::lib {
using text::EndsWithIgnoringAsciiCase;

core::Result<std::string> LinuxLibraryName(std::string_view file_name) {
  if (file_name.empty() || file_name == "." || file_name == "..") {
    return core::Failure{"library name refused: \"" + std::string(file_name) +
                         "\""};
  }
  // The view is given length 4 so that the NUL byte is part of the searched set; the bare literal
  // would end at the NUL.
  if (file_name.find_first_of(std::string_view("/\\:\0", 4)) !=
      std::string_view::npos) {
    return core::Failure{"library name refused (not a plain file name): \"" +
                         std::string(file_name) + "\""};
  }
  // The suffix test ignores case, so "x.SO" is also returned unchanged.
  if (EndsWithIgnoringAsciiCase(file_name, ".so"))
    return std::string(file_name);
  std::string_view stem = file_name;
  if (EndsWithIgnoringAsciiCase(stem, ".dll")) stem.remove_suffix(4);
  // Checked again after stripping, because ".dll" leaves an empty stem and "..dll" leaves ".".
  if (stem.empty() || stem == "." || stem == "..") {
    return core::Failure{"library name refused: \"" + std::string(file_name) +
                         "\""};
  }
  return "lib" + std::string(stem) + ".so";
}

core::Result<std::filesystem::path> FindLibraryFile(
    const std::filesystem::path& dir, std::string_view file_name) {
  core::Result<std::string> linux_name = LinuxLibraryName(file_name);
  if (!linux_name) return core::Failure{linux_name.reason()};
  std::error_code error;
  // With an error_code, a failed current-directory lookup becomes a Failure rather than an
  // exception.
  const std::filesystem::path base = std::filesystem::absolute(dir, error);
  if (error) {
    return core::Failure{"library folder unusable: " + dir.string()};
  }
  core::Result<std::filesystem::path> file =
      files::ResolvePath(base, *linux_name);
  if (!file) return core::Failure{file.reason()};
  if (!std::filesystem::is_regular_file(*file, error)) {
    // The message names base joined with the Linux name, not the resolved path.
    return core::Failure{"library not found: " + (base / *linux_name).string()};
  }
  return *file;
}

core::Result<SharedLibrary> SharedLibrary::Load(
    const std::filesystem::path& file) {
  // dlopen searches its library path for a name without a slash, so requiring an absolute path
  // loads exactly this file.
  if (!file.is_absolute()) {
    return core::Failure{"library path not absolute: " + file.string()};
  }
  // Clears any earlier loader message so that the one read after a failed dlopen belongs to this
  // call.
  dlerror();
  // RTLD_NOW makes unresolved symbols fail here instead of at first call; RTLD_LOCAL keeps the
  // library's symbols out of later lookups by other libraries.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    return core::Failure{"cannot load " + file.string() + ": " +
                         (reason != nullptr ? reason : "unknown reason")};
  }
  return SharedLibrary(handle, file);
}

// The source is left with a null handle so its destructor does not dlclose the moved load.
SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      file_(std::move(other.file_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    // Releases this object's own load before taking over the other's; self-move is skipped so the
    // handle is not closed and then kept.
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    file_ = std::move(other.file_);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* SharedLibrary::FindSymbol(const std::string& name) const {
  // A moved-from object answers nullptr rather than passing a null handle to dlsym.
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, name.c_str());
}

}  // namespace platform::lib
