/*
 * Resolves the library name in the folder, loads the library, looks up the export, calls it and
 * takes over its answer. Each failing step returns at once with a status and a detail, leaving the
 * default "not called" reply in place.
 */
#include "platform/lib/companion_call.h"

#include "platform/lib/c_export.h"
#include "platform/lib/call_dll_operate.h"
#include "platform/lib/shared_library.h"

namespace platform::lib {

CompanionResult CallCompanion(const std::filesystem::path& app_dir,
                              std::string_view library_file_name,
                              const std::string& export_name,
                              const CompanionArgs& args) {
  CompanionResult result;
  core::Result<std::filesystem::path> file =
      FindLibraryFile(app_dir, library_file_name);
  if (!file) {
    result.status = CompanionStatus::kNotFound;
    result.detail = file.reason();
    return result;
  }
  core::Result<SharedLibrary> library = SharedLibrary::Load(*file);
  if (!library) {
    result.status = CompanionStatus::kNotLoadable;
    result.detail = library.reason();
    return result;
  }
  auto entry = library->FindFunction<CallDllOperateFn>(export_name);
  if (entry == nullptr) {
    result.status = CompanionStatus::kNoEntry;
    // The detail names only the file and the export, never any argument.
    result.detail = file->string() + " has no export " + export_name;
    return result;
  }
  // The convention requires a null pointer on entry; if it is still null afterwards, the companion
  // gave no answer and the reply keeps its default.
  char* answer = nullptr;
  // The c_str pointers remain valid because `args` outlives the call.
  entry(&answer, args.app_handle, args.db_user.c_str(),
        args.db_password.c_str(), args.db_name.c_str(), args.db_server.c_str(),
        args.cashier_id.c_str(), args.cashier_name.c_str(), args.skin_index,
        args.params.c_str());
  // The status is kCalled even when the companion stored no answer.
  result.status = CompanionStatus::kCalled;
  // The answer is copied and released with free, matching the companion's malloc.
  if (answer != nullptr) result.reply = TakeCText(answer);
  return result;  // `library` unloads here
}

}  // namespace platform::lib
