// `TDm`: the data module of one back-office library call: the module's own
// database connection, the call's settings and the prompts through which its
// messages reach the person (or the log, headless). Created by the entry call
// before its form, freed before the call returns. Routines take from it only
// what they need (the connection, the prompts). One thread (the caller's).
#pragma once

#include "backoffice/common/data/module_settings.h"
#include "platform/db/connection.h"
#include "platform/prompt/prompts.h"

namespace backoffice::common {

class TDm {
 public:
  // Opens the connection of `settings` (OpenModuleConnection). Throws
  // platform::db::DbError when it cannot be opened. `prompts` must outlive
  // the module.
  TDm(ModuleSettings settings, platform::prompt::Prompts& prompts);
  // With a connection the caller opened (an export with its own string).
  TDm(ModuleSettings settings, platform::db::Connection connection,
      platform::prompt::Prompts& prompts);

  TDm(const TDm&) = delete;
  TDm& operator=(const TDm&) = delete;

  platform::db::Connection& Conn() { return conn_; }
  const ModuleSettings& settings() const { return settings_; }
  ModuleSettings& settings() { return settings_; }
  platform::prompt::Prompts& prompts() { return prompts_; }
  // The skin of every form and box of the call (`bskndt1.SkinIndex`).
  int SkinIndex() const { return settings_.SkinIndex; }

 private:
  ModuleSettings settings_;
  platform::db::Connection conn_;
  platform::prompt::Prompts& prompts_;
};

}  // namespace backoffice::common
