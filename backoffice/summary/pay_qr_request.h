// RequestPayQrCode: the pay address of a bill's amount from the dc78 online
// ordering platform (request cash_qr_union), which the pre-bill prints as a
// QR code. The caller's thread.
#pragma once

#include <chrono>
#include <string>

#include "backoffice/common/online/dc78_request.h"
#include "platform/money/money.h"

namespace backoffice::summary {

struct PayQrCodeRequest {
  platform::money::Money Amount;  // the amount receivable (ActualPay)
  std::string BillID;
  std::string Table;
  int Rebate = 100;
};

// Up to four attempts (amt, bzid, table and rebate, signed for `account`),
// stopping at the first answer with status 1: True with `code_url` set to
// its code_url (empty when it has none). An attempt without an answer (no
// connection, an HTTP error, no JSON) waits `pause` before the next; an
// answer without success tries again at once. False after four, and at once
// when the platform's address is not set up. Never throws.
bool RequestPayQrCode(
    const common::Dc78Settings& settings, const common::Dc78Account& account,
    const PayQrCodeRequest& request, std::string& code_url,
    std::chrono::milliseconds pause = std::chrono::milliseconds(200));

}  // namespace backoffice::summary
