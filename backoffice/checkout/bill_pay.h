/* The exports of libqvBillPay.so, the bill checkout library, for the
   programs that call it (the back-end service links them by name). Plain C;
   texts are UTF-8 and zero-terminated; a result text is allocated with malloc
   by the library and freed with free by the caller. No exception leaves an
   export. */
#pragma once

#include <stdint.h>

#include "platform/lib/call_dll_operate.h"

#ifdef __cplusplus
#define QV_BILLPAY_NOEXCEPT noexcept
extern "C" {
#else
#define QV_BILLPAY_NOEXCEPT
#endif

/* Settles `bill_id` headless from the payment lines of "OptFile\PayBill.ini"
   in the host program's folder. `mode` 1 also records an online order.
   `table_id` picks the settling counter and is named in the message;
   `conn_str` is a complete ADO connection string. `*msg` (msg may be NULL)
   receives "<table> 结账完成! " or the reason; it must be NULL on entry.
   Returns 1 when the bill was settled, 0 when nothing was committed. */
typedef int32_t (*PayedBillsFn)(int32_t mode, const char* bill_id,
                                const char* table_id, const char* conn_str,
                                char** msg);

/* Prints the checkout receipt of a settled bill (`options`: "bd" a reprint
   of one copy, "*_" on the table's handheld receipt printer, a non-empty tag
   is printed first). `*msg` is NULL or a text of the caller's allocated with
   malloc; the library frees it and stores the same text followed by its own
   error text (the last failure: a printer not connected, no copies, a QR
   code that could not be printed ...). Returns 1 when the run reached its
   end (also when a job failed), 0 when the bill does not exist, the receipt
   with its e-invoice QR code could not be printed or an error ended it. */
typedef int32_t (*PrintPayBillsFn)(const char* bill_id, const char* conn_str,
                                   const char* options, char** msg);

int32_t PayedBills(int32_t mode, const char* bill_id, const char* table_id,
                   const char* conn_str, char** msg) QV_BILLPAY_NOEXCEPT;
int32_t PrintPayBills(const char* bill_id, const char* conn_str,
                      const char* options, char** msg) QV_BILLPAY_NOEXCEPT;
/* The checkout dialog (CallDllOperateFn), params "MODE;BILL;": shows the
   checkout form modally; "0;" when a bill was settled while it was open,
   else "1;no returns." (also when no screen can be had and the form is not
   shown). */
void CallDllOperate(char** result, int32_t app_handle, const char* db_user,
                    const char* db_password, const char* db_name,
                    const char* db_server, const char* cashier_id,
                    const char* cashier_name, int32_t skin_index,
                    const char* params) QV_BILLPAY_NOEXCEPT;

#ifdef __cplusplus
}
#endif
