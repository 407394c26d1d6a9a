/* The entry convention of the back-office libraries and their companions
   (qvSq, qvCardTypes, qvInputCard, qvTableList, qvBillPay, qvCollect): one
   export "CallDllOperate" with ten arguments. Plain C, so any library of the
   family can implement it. Texts are UTF-8, zero-terminated. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* `result`: points to a NULL pointer on entry; the library stores there its
   answer (fields each followed by ";", "0;" first when the dialog ended with
   a choice or consent), allocated with malloc, which the caller frees with
   free. A library that stores nothing has given no answer.
   `app_handle`: the caller's window handle (a positive number, 0 for none).
   `db_user` ... `cashier_name`: the caller's connection and operator; never
   NULL (empty texts instead). `skin_index`: the caller's skin.
   `params`: the request, fields each followed by ";", the caller's call mode
   first. The call shows the library's modal dialog and returns when it is
   closed; no exception may leave it. */
typedef void (*CallDllOperateFn)(char** result, int32_t app_handle,
                                 const char* db_user, const char* db_password,
                                 const char* db_name, const char* db_server,
                                 const char* cashier_id,
                                 const char* cashier_name, int32_t skin_index,
                                 const char* params);

#ifdef __cplusplus
}
#endif
