# The bill collection of the summary library (the headless CollectedBills
# and the dialog's collection) as a static library, and libqvCollect.so in
# the program folder, which exports its entry points alone (qvCollect.map)
# and keeps its own copy of the shared back-office units.

qv_library(backoffice_summary_collect
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/collect_totals.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/collect_lines.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/collect_store.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/collect_ini.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/collected_bills.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/collect_bill.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/pre_bill_layout.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/pay_qr_request.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/print_collect_bills.cpp
  DEPS backoffice_summary_core backoffice_common backoffice_common_qr
       platform_core platform_money platform_text platform_files platform_db
       platform_prompt platform_net platform_print)
set_target_properties(backoffice_summary_collect PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The summary dialog's models (no Qt): the form, its member lookups and card
# read, the dialog road.
qv_library(backoffice_summary_dialog
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/collect_member.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/collect_form.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/collect_card_read.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/collect_dialog.cpp
  DEPS backoffice_summary_collect backoffice_common platform_card platform_net
       nlohmann_json::nlohmann_json)
set_target_properties(backoffice_summary_dialog PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The dialog's views, when Qt is there; without it CallDllOperate shows
# nothing and answers "1;no returns.".
set(summary_views "")
if(TARGET Qt6::Widgets AND TARGET platform_ui)
  qv_library(backoffice_summary_views
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/collect_view.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/collect_screen.cpp
    DEPS backoffice_summary_dialog backoffice_common_views platform_ui
         Qt6::Widgets)
  set_target_properties(backoffice_summary_views PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set(summary_views backoffice_summary_views)
endif()

add_library(qvCollect SHARED ${CMAKE_CURRENT_SOURCE_DIR}/collect_exports.cpp)
set_target_properties(qvCollect PROPERTIES
  OUTPUT_NAME qvCollect
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/qvCollect.map)
target_link_libraries(qvCollect PRIVATE backoffice_summary_collect
  backoffice_summary_dialog ${summary_views} platform_lib)
if(summary_views)
  target_compile_definitions(qvCollect PRIVATE QV_SUMMARY_VIEWS=1)
endif()
# -z nodelete: a caller's dlclose never unmaps it (its copy of the database
# layer registers its SQLite VFS with the process's one libsqlite3).
target_link_options(qvCollect PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/qvCollect.map"
  "LINKER:--no-undefined" "LINKER:-z,nodelete")

if(QV_BUILD_TESTS)
  # Bills of the demo restaurant for the collection tests.
  qv_library(backoffice_summary_collect_testing
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/collect_test_bills.cpp
    DEPS backoffice_summary_collect backoffice_common_testing)

  qv_test(backoffice_summary_collect_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/collect_totals_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/collect_ini_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/collected_bills_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/collect_bill_test.cpp
    DEPS backoffice_summary_collect_testing)

  # The summary dialog's model on the demo restaurant, with scripted people
  # and companions, loopback member platforms and the RF reader simulator.
  qv_test(backoffice_summary_dialog_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/collect_form_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/collect_member_test.cpp
    DEPS backoffice_summary_dialog backoffice_summary_collect_testing
         platform_card_sim platform_net_fakes platform_proc)

  qv_test(backoffice_summary_pre_bill_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pre_bill_layout_test.cpp
    DEPS backoffice_summary_collect)

  # The pre-bill printed from a totalled bill of the demo restaurant into a
  # print folder, its pay QR code from a loopback platform read back with
  # zbarimg.
  qv_test(backoffice_summary_print_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/print_collect_bills_test.cpp
    DEPS backoffice_summary_collect_testing platform_qr_testing platform_net_fakes)

  # The built library as the back-end calls it: a host program, copied into
  # a program folder of its own per test, loads libqvCollect.so (and
  # libqvBillPay.so when it is built) and calls the exports.
  add_executable(summary_test_host
    ${CMAKE_CURRENT_SOURCE_DIR}/collect_test_host.cpp)
  set_target_properties(summary_test_host PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/summary_fixture)
  target_link_libraries(summary_test_host PRIVATE ${CMAKE_DL_LIBS})
  qv_test(backoffice_summary_library_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/collect_library_test.cpp
    DEPS backoffice_summary_collect_testing platform_proc ${CMAKE_DL_LIBS})
  add_dependencies(backoffice_summary_library_test qvCollect
                   summary_test_host)
  qv_path_definitions(backoffice_summary_library_test
    QV_COLLECT_LIBRARY=$<TARGET_FILE:qvCollect>
    QV_SUMMARY_TEST_HOST=$<TARGET_FILE:summary_test_host>)
  # The checkout library, when this build has it, for the test that loads
  # both libraries in one process.
  if(TARGET qvBillPay)
    add_dependencies(backoffice_summary_library_test qvBillPay)
    qv_path_definitions(backoffice_summary_library_test
      QV_BILLPAY_LIBRARY=$<TARGET_FILE:qvBillPay>)
  endif()
  # Both libraries in one process, leak check on, at several heap layouts
  # made before main (the sanitizer's runtime first in the preload list): the
  # leak checker's exit-time scan of thread-local blocks has crashed at some
  # layouts only, so one machine's pass says nothing of another's.
  if(QV_SANITIZE AND TARGET qvBillPay
     AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE qv_asan_runtime
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_library(qv_heap_layout_preload SHARED
      ${CMAKE_CURRENT_SOURCE_DIR}/heap_layout_preload.c)
    add_dependencies(backoffice_summary_library_test qv_heap_layout_preload)
    set(layout_tests
      "Backends/CollectLibraryHostTest.BothLibrariesCollectAndSettleInOneProcess/Sqlite"
      "Backends/CollectLibraryHostTest.ADatabaseFailureIsAnsweredWithoutItsStatement/Sqlite")
    list(JOIN layout_tests ":" layout_filter)
    foreach(count 0 1 64 125 128 256)
      add_test(NAME LibraryHostLeakCheckAtHeapLayout/${count}SmallAllocations
        COMMAND backoffice_summary_library_test --gtest_filter=${layout_filter}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      set_tests_properties(LibraryHostLeakCheckAtHeapLayout/${count}SmallAllocations
        PROPERTIES TIMEOUT 300 ENVIRONMENT
        "LD_PRELOAD=${qv_asan_runtime}:$<TARGET_FILE:qv_heap_layout_preload>;QV_SMALL_ALLOCATIONS=${count}")
    endforeach()
  endif()
endif()

# The dialog through the built libqvCollect.so on an offscreen Qt host, in a
# program folder of its own with a recording stand-in checkout library.
if(QV_BUILD_TESTS AND summary_views)
  set(summary_dialog_dir ${CMAKE_BINARY_DIR}/tests/summary_dialog_fixture)
  add_library(summary_test_bill_pay MODULE
    ${CMAKE_CURRENT_SOURCE_DIR}/bill_pay_stand_in.cpp)
  set_target_properties(summary_test_bill_pay PROPERTIES
    OUTPUT_NAME qvBillPay
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${summary_dialog_dir})
  qv_test(backoffice_summary_dialog_library_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/collect_dialog_library_test.cpp
    DEPS backoffice_summary_collect_testing platform_ui_test_leaks
         Qt6::Widgets ${CMAKE_DL_LIBS})
  set_target_properties(backoffice_summary_dialog_library_test PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${summary_dialog_dir})
  add_dependencies(backoffice_summary_dialog_library_test qvCollect
                   summary_test_bill_pay)
  qv_path_definitions(backoffice_summary_dialog_library_test
    QV_COLLECT_LIBRARY=$<TARGET_FILE:qvCollect>)
endif()

# The summary dialog's view offscreen over its model on the demo restaurant.
if(QV_BUILD_TESTS AND summary_views)
  qv_test(backoffice_summary_view_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/collect_view_test.cpp
    DEPS backoffice_summary_views backoffice_summary_collect_testing
         platform_ui_test_leaks Qt6::Widgets)
endif()
