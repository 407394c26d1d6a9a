// How the back-office forms reach the companion dialog libraries (qvSq,
// qvTableList, qvCardTypes, qvInputCard) and the sibling libraries
// (qvBillPay): through CallSiblingDll from the host folder, or scripted in
// tests (companions_fake.h). UTF-8. The form's thread.
#pragma once

#include <string>
#include <string_view>

#include "backoffice/common/data/module_settings.h"
#include "platform/money/money.h"
#include "platform/prompt/prompts.h"

namespace backoffice::common {

class Companions {
 public:
  virtual ~Companions() = default;
  // The reply of `library` ("qvTableList.dll") to `request`; "1;no called;"
  // when it could not be called.
  virtual std::string Call(std::string_view library,
                           std::string_view request) = 0;
  // Another user's authorisation (AskOtherUserAuth): true when granted.
  virtual bool AskOtherUserAuth(int operation_kind, int privilege_index,
                                std::string_view bill_id,
                                std::string_view module_id,
                                std::string_view operation_text,
                                platform::money::Money amount) = 0;
};

// The companions of the host folder (settings.AppDir). Both references must
// outlive the object.
class SiblingCompanions final : public Companions {
 public:
  SiblingCompanions(const ModuleSettings& settings,
                    platform::prompt::Prompts& prompts)
      : settings_(settings), prompts_(prompts) {}

  std::string Call(std::string_view library, std::string_view request) override;
  bool AskOtherUserAuth(int operation_kind, int privilege_index,
                        std::string_view bill_id, std::string_view module_id,
                        std::string_view operation_text,
                        platform::money::Money amount) override;

 private:
  const ModuleSettings& settings_;
  platform::prompt::Prompts& prompts_;
};

}  // namespace backoffice::common
