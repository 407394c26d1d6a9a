# Unity builds: each target's sources compile in batches, one translation unit
# a batch, so the heavy headers (the standard library, GoogleTest, Qt, SOCI)
# are read and their templates made once a batch rather than once a file.
# That is most of a build's time, and the more so on a machine of few cores.
option(QV_UNITY "Compile each target's sources in batches (unity build)" ON)
set(QV_UNITY_BATCH 8 CACHE STRING "Sources per batch of a unity build")
if(QV_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH})
endif()

# Sources that compile alone: a file-local name of theirs (a helper in an
# unnamed namespace, a using-alias, a test fixture) is also another source's
# of the same target, which is fine file by file and a clash in one batch.
set(QV_COMPILED_ALONE
    backend/commands/bill_queries.cpp
    backend/commands/checkout_commands.cpp
    backend/commands/login_commands_test.cpp
    backend/commands/order_dishes.cpp
    backend/commands/order_dishes_test.cpp
    backend/forms/hand_set_view.cpp
    backend/gate/gate_dispatch_test.cpp
    backend/print/bill_query_ticket.cpp
    backend/print/bill_query_ticket_test.cpp
    backend/print/kitchen_ticket.cpp
    backend/service/request_log_test.cpp
    backoffice/checkout/card_reader_page_test.cpp
    backoffice/checkout/member_code_view.cpp
    backoffice/checkout/member_pages_form.cpp
    backoffice/checkout/member_pages_form_test.cpp
    backoffice/checkout/member_pages_view.cpp
    backoffice/checkout/pay_bill_form_test.cpp
    backoffice/checkout/payed_bills.cpp
    backoffice/checkout/save_card_page_form.cpp
    backoffice/checkout/settlement_test.cpp
    backoffice/common/online/dc78_request_test.cpp
    backoffice/common/online/member_platform.cpp
    backoffice/common/print/ticket_printer_test.cpp
    backoffice/common/rules/group_spread.cpp
    backoffice/summary/collect_bill_test.cpp
    backoffice/summary/collect_dialog.cpp
    backoffice/summary/collect_form.cpp
    gate/gate_line_reader.cpp
    gate/gate_request.cpp
    gateway/data/category_list.cpp
    gateway/pay/dc78_channel.cpp
    gateway/pay/dc78_channel_test.cpp
    gateway/pay/lcsw_channel.cpp
    gateway/pay/lcsw_channel_test.cpp
    gateway/pay/wx_relay_channel_test.cpp
    gateway/protocol/bill_query_commands.cpp
    gateway/protocol/card_commands.cpp
    gateway/protocol/checkout_commands_test.cpp
    gateway/protocol/coupon_commands_test.cpp
    gateway/protocol/desk_commands.cpp
    gateway/protocol/desk_state_command.cpp
    gateway/protocol/desk_state_command_test.cpp
    gateway/protocol/pay_commands_test.cpp
    gateway/protocol/reservation_commands.cpp
    gateway/protocol/table_commands_test.cpp
    gateway/server/handheld_server_test.cpp
    platform/card/ic_card_opt.cpp
    platform/card/ic_card_opt_test.cpp
    platform/net/http_server_fake_test.cpp
    platform/net/tcp_event_server_test.cpp
    platform/proc/computer_name_test.cpp
    platform/proc/process_control.cpp
    platform/proc/process_control_test.cpp
    platform/proc/single_instance_test.cpp
)

# qv_compile_alone_in(FOLDER ...): marks the sources above in each folder and
# in the top folder (a source's properties belong to the folder whose targets
# list it; the Clang build's checks are targets of the top folder).
function(qv_compile_alone_in)
  if(NOT QV_UNITY)
    return()
  endif()
  set(paths "")
  foreach(source IN LISTS QV_COMPILED_ALONE)
    list(APPEND paths ${CMAKE_SOURCE_DIR}/${source})
  endforeach()
  set(dirs ${CMAKE_SOURCE_DIR})
  foreach(folder IN LISTS ARGN)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
      list(APPEND dirs ${CMAKE_SOURCE_DIR}/${folder})
    endif()
  endforeach()
  if(paths AND dirs)
    set_source_files_properties(${paths} DIRECTORY ${dirs}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
