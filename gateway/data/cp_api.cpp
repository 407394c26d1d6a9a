/*
 * Loads the cloud-pay library from the program folder for one call, runs CpInit then CpDoApi, and
 * copies the answer. It turns every failure along that path into an empty string.
 */
#include "gateway/data/cp_api.h"

#include <string>

#include "platform/files/app_dir.h"
#include "platform/lib/shared_library.h"

namespace gateway::data {
namespace {

using CpInitFn = const char* (*)(const char* store_uid, const char* app_key);
using CpDoApiFn = const char* (*)(const char* method, const char* params,
                                  const char* extra);

}  // namespace

std::string CallCpApi(std::string_view store_uid, std::string_view app_key,
                      std::string_view method, std::string_view params) {
  namespace lib = platform::lib;
  std::filesystem::path app_dir;
  // AppDir throws when the program folder is unknown; that becomes an empty answer rather than an
  // exception.
  try {
    app_dir = platform::files::AppDir();
  } catch (...) {
    return "";  // no program folder, so no library
  }
  const auto file = lib::FindLibraryFile(app_dir, "CpApi.dll");
  if (!file) return "";
  const auto library = lib::SharedLibrary::Load(*file);  // unloaded on return
  if (!library) return "";
  const auto init = library->FindFunction<CpInitFn>("CpInit");
  if (init == nullptr) return "";
  // CpInit's return value is ignored. The temporary strings live until the end of the call, so
  // their c_str pointers stay valid.
  init(std::string(store_uid).c_str(), std::string(app_key).c_str());
  const auto do_api = library->FindFunction<CpDoApiFn>("CpDoApi");
  if (do_api == nullptr) return "";
  // The third argument is always an empty text.
  const char* answer =
      do_api(std::string(method).c_str(), std::string(params).c_str(), "");
  // Copied before the library goes; the library keeps its own text.
  return answer == nullptr ? "" : std::string(answer);
}

}  // namespace gateway::data
