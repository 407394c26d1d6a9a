/* The exports of libqvCollect.so, the bill summary library, for the programs
   that call it (the back-end service links them by name). Plain C; texts are
   UTF-8 and zero-terminated; a result text is allocated with malloc by the
   library and freed with free by the caller. No exception leaves an
   export. */
#pragma once

#include <stdint.h>

#include "platform/lib/call_dll_operate.h"

#ifdef __cplusplus
#define QV_COLLECT_NOEXCEPT noexcept
extern "C" {
#else
#define QV_COLLECT_NOEXCEPT
#endif

/* Collects (totals) `bill_id` headless with the parameters of
   "OptFile\Collect.ini" in the host program's folder. `table_id` is named
   in the message; `conn_str` is a complete ADO connection string. `*msg`
   (msg may be NULL) receives "<table> 汇总完成!" or the reason; it must be
   NULL on entry. Returns 1 when the bill was collected, 0 when nothing was
   written. */
typedef int32_t (*CollectedBillsFn)(const char* bill_id, const char* table_id,
                                    const char* conn_str, char** msg);

/* Prints the pre-bill of a collected bill; `print_tag` "*_Pad" marks a
   print asked for by a handheld. `*msg` is NULL or a text of the caller's
   allocated with malloc; the library frees it and stores the same text
   followed by its own message (why it printed nothing, or why the ticket
   went without its QR code). Returns 1 when the ticket was sent, 0 when the
   bill is not totalled, the printer does not answer or an error ended it. */
typedef int32_t (*PrintCollectBillsFn)(const char* bill_id,
                                       const char* conn_str,
                                       const char* print_tag, char** msg);

int32_t CollectedBills(const char* bill_id, const char* table_id,
                       const char* conn_str, char** msg) QV_COLLECT_NOEXCEPT;
int32_t PrintCollectBills(const char* bill_id, const char* conn_str,
                          const char* print_tag,
                          char** msg) QV_COLLECT_NOEXCEPT;
/* The summary dialog (CallDllOperateFn), params "MODE;BILL;": "0;" when a
   bill was totalled while it was open, else "1;no returns.". */
void CallDllOperate(char** result, int32_t app_handle, const char* db_user,
                    const char* db_password, const char* db_name,
                    const char* db_server, const char* cashier_id,
                    const char* cashier_name, int32_t skin_index,
                    const char* params) QV_COLLECT_NOEXCEPT;

#ifdef __cplusplus
}
#endif
