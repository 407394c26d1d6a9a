// What the member-platform page and the online-member page leave for the
// settlement: the member read, the amounts chosen and the coupons ticked.
// UTF-8, money in 1/10000.
#pragma once

#include <string>
#include <vector>

#include "platform/money/money.h"

namespace backoffice::checkout {

// A coupon of the member-platform list `dstWsh`.
struct WshCoupon {
  std::string Name;
  platform::money::Money Values;  // the value the payment uses
  std::string Yxq;                // failure_time as received
  bool Used = false;
  std::string key;  // the coupon id
  std::string type;
  std::string products;              // the first product text
  platform::money::Money oldValues;  // deno as received (0: a dish coupon)
};

// The member-platform page.
struct WshPage {
  std::string edtWshCode;    // the member number typed
  std::string edtWshCzje;    // stored value to use
  std::string edtWshJfJe;    // points value to use
  std::string lbWshGuestID;  // platform user id
  std::string lbWshUid;      // the member's uno
  std::string lbWshGuestName;
  std::string lbWshCzJe;  // stored value shown ("%.2f")
  std::string lbWshJfJe;  // points shown ("%.2f")
  std::vector<WshCoupon> dstWsh;
};

// A coupon of the online-member list `dstOnLineTicket`.
struct OnlineCoupon {
  std::string name;
  platform::money::Money cash;
  platform::money::Money requireamt;
  std::string cono;
  std::string coid;
  bool Used = false;
  std::string yxq;  // last valid day, "YYYYMMDD"
  std::string info;
};

// The online-member page and the amounts its 确定 fixed.
struct OnlinePage {
  std::string edtOnLineCardID;
  std::string lbOnLineid;
  std::string lbOnLineGuestName;
  std::string lbOnLineGuestPhone;
  std::string lbOnlineCzje;  // stored value shown
  std::string lbOnLineJfje;  // points value shown
  std::vector<OnlineCoupon> dstOnLineTicket;
  platform::money::Money FOnLineStoredAmount;
  platform::money::Money FOnLinePointsAmount;
  platform::money::Money FOnLineCouponAmount;
  platform::money::Money FOnLineTotal;
  std::string FOnLineCouponIDs;
};

}  // namespace backoffice::checkout

namespace backoffice::checkout {

// The member-platform page as the view shows it.
struct WshPageState : WshPage {
  bool edtWshCode_enabled = true;
  bool btnWshRead_enabled = true;
  bool edtWshCzje_enabled = false;
  bool edtWshJfJe_enabled = false;
  bool dbGrdWsh_enabled = false;
  bool btnWshOk_enabled = false;
  bool btnWshTicketValue_enabled = false;
  int current = -1;  // the coupon list's row
};

// The online-member page as the view shows it.
struct OnlinePageState : OnlinePage {
  bool edtOnLineCardID_enabled = true;
  bool btnOnLineRead_enabled = true;
  std::string edtOnLineCzJe;
  std::string edtOnLineJfje;
  bool edtOnLineCzJe_enabled = false;
  bool edtOnLineJfje_enabled = false;
  bool dbGrdOnLineTicket_enabled = false;
  bool btnOnLineOk_enabled = false;
};

// The scan-to-pay page.
struct ScanPageState {
  std::string edtScan;
  bool edtScan_enabled = true;
  bool btnScanOk_enabled = false;
  bool btnScanCancel_enabled = true;
  std::string lbOptInfo = "付款信息";
  // Waiting for the customer: the view calls ScanTick every second.
  bool waiting = false;
  // 停止等待: shown while waiting, and while a trade the platform did not
  // confirm closed is still open (pressing it again settles it). While it
  // shows, the page and the form stay: the trade could be paid after them.
  bool btnScanStop_visible = false;
  // 释放: shown while a trade of unknown outcome waits for 停止等待 (not
  // while the wait runs); a person with the right releases its hold.
  bool btnScanRelease_visible = false;
};

}  // namespace backoffice::checkout
