/*
 * Calls an entry of a companion library with the counter's database and cashier settings, and
 * parses its reply. CompanionWindow scopes set the window handle handed on to that library and
 * restore the previous one when they end. CallSiblingDll takes that handle in place of
 * settings.AppHandle while a scope is open. The reply starts as "1;no called;" and is replaced
 * only when the entry was called. A missing library is told to the user through Prompts.
 * ParseCompanionReply splits a "code;field;field" reply.
 */
#include "backoffice/common/host/sibling_call.h"

#include <atomic>

#include "backoffice/common/host/message_box.h"
#include "platform/lib/companion_call.h"
#include "platform/lib/shared_library.h"
#include "platform/text/number_text.h"

namespace backoffice::common {
namespace {

// Dialogs run on the process's one GUI thread. Not thread_local: the library
// holding this may be unloaded while threads live on.
std::atomic<std::int32_t> current_window{0};

}  // namespace

CompanionWindow::CompanionWindow(std::int32_t handle)
    : previous_(current_window) {
  current_window = handle;
}

CompanionWindow::~CompanionWindow() { current_window = previous_; }

std::int32_t CompanionWindow::Current() { return current_window; }

std::string MissingModuleText(const std::filesystem::path& app_dir,
                              std::string_view library_file_name) {
  // A name refused as a file name is shown as it was asked for.
  const platform::core::Result<std::string> file =
      platform::lib::LinuxLibraryName(library_file_name);
  // A name LinuxLibraryName accepts is shown as the full path in the program folder, otherwise as
  // it was asked for.
  const std::string looked_for =
      file ? (app_dir / *file).string() : std::string(library_file_name);
  return "系统没有发现指定模块[" + looked_for + "].";
}

void CallSiblingDll(const ModuleSettings& settings,
                    platform::prompt::Prompts& prompts,
                    std::string_view library_file_name,
                    std::string_view entry_name, std::string_view request,
                    std::string& reply) {
  // This default stays the answer unless the entry is actually called; callers see code 1 with the
  // field "no called".
  reply = "1;no called;";
  platform::lib::CompanionArgs args;
  // 0 means no scope is open, so the settings' own handle is used.
  args.app_handle = CompanionWindow::Current() != 0 ? CompanionWindow::Current()
                                                    : settings.AppHandle;
  args.db_user = settings.DbUser;
  args.db_password = settings.DbPassword;
  args.db_name = settings.DbName;
  args.db_server = settings.DbServer;
  args.cashier_id = settings.CashierID;
  args.cashier_name = settings.CashierName;
  args.skin_index = settings.SkinIndex;
  args.params = std::string(request);
  const platform::lib::CompanionResult result = platform::lib::CallCompanion(
      settings.AppDir, library_file_name, std::string(entry_name), args);
  switch (result.status) {
    case platform::lib::CompanionStatus::kCalled:
      reply = result.reply;
      return;
    case platform::lib::CompanionStatus::kNotFound:
      ShowInfoMsg(prompts,
                  MissingModuleText(settings.AppDir, library_file_name),
                  kInfoCaption);
      return;
    // A library that loads badly or lacks the entry shows nothing and leaves the default reply.
    case platform::lib::CompanionStatus::kNotLoadable:
    case platform::lib::CompanionStatus::kNoEntry:
      return;
  }
}

CompanionReply ParseCompanionReply(std::string_view reply) {
  CompanionReply parsed;
  const std::size_t first = reply.find(';');
  // A reply without ";" gives the default CompanionReply, untouched.
  if (first == std::string_view::npos) return parsed;
  // A code that is not a number becomes -1, so "x;a" gives code -1 and fields {"a"}.
  parsed.code = platform::text::StrToIntDefault(reply.substr(0, first), -1);
  std::size_t start = first + 1;
  // Fields run between semicolons, and a trailing ";" adds no empty field: "1;no called;" gives
  // code 1 and fields {"no called"}. "0;a;;b" keeps the empty middle field.
  while (start < reply.size()) {
    const std::size_t end = reply.find(';', start);
    if (end == std::string_view::npos) {
      parsed.fields.emplace_back(reply.substr(start));
      break;
    }
    parsed.fields.emplace_back(reply.substr(start, end - start));
    start = end + 1;
  }
  return parsed;
}

}  // namespace backoffice::common
