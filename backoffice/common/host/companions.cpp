/*
 * SiblingCompanions forwards each request to the shared free functions, passing along the settings
 * and prompts it holds by reference.
 */
#include "backoffice/common/host/companions.h"

#include "backoffice/common/data/privilege.h"
#include "backoffice/common/host/sibling_call.h"

namespace backoffice::common {

// The reply starts empty; whatever CallSiblingDll leaves in it is returned.
std::string SiblingCompanions::Call(std::string_view library,
                                    std::string_view request) {
  std::string reply;
  CallSiblingDll(settings_, prompts_, library, kCallDllOperate, request, reply);
  return reply;
}

bool SiblingCompanions::AskOtherUserAuth(int operation_kind,
                                         int privilege_index,
                                         std::string_view bill_id,
                                         std::string_view module_id,
                                         std::string_view operation_text,
                                         platform::money::Money amount) {
  // The `common::` qualification picks the free function rather than this member, which would
  // otherwise call itself.
  return common::AskOtherUserAuth(settings_, prompts_, operation_kind,
                                  privilege_index, bill_id, module_id,
                                  operation_text, amount);
}

}  // namespace backoffice::common
