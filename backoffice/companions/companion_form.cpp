/*
 * Tracks how one dialog ends: the first close, by Accept, btnCancelClick or CloseRefused, fixes
 * the reply, and later closes do nothing.
 */
#include "backoffice/companions/companion_form.h"

#include <utility>

#include "backoffice/companions/companion_fields.h"

namespace backoffice::companions {

void CompanionForm::btnCancelClick() {
  if (closed_) return;
  closed_ = true;
  accepted_ = false;
  // The last Refuse reason, if any, replaces "cancelled".
  reply_ = last_refusal_.empty() ? RefusedReply() : RefusedReply(last_refusal_);
}

void CompanionForm::Accept(std::initializer_list<std::string_view> fields) {
  if (closed_) return;
  closed_ = true;
  accepted_ = true;
  message_.clear();
  reply_ = AcceptedReply(fields);
}

void CompanionForm::Refuse(std::string text) {
  // Kept apart from message_, which Accept or Hint may change, so a later cancel still reports
  // this reason.
  last_refusal_ = text;
  message_ = std::move(text);
}

void CompanionForm::Hint(std::string text) { message_ = std::move(text); }

void CompanionForm::CloseRefused(std::string text) {
  if (closed_) return;
  Refuse(std::move(text));
  closed_ = true;
  accepted_ = false;
  reply_ = RefusedReply(last_refusal_);
}

void CompanionForm::ClearMessage() { message_.clear(); }

}  // namespace backoffice::companions
