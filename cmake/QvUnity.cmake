# Unity builds: each target's sources compile in batches, one translation unit
# a batch, so the heavy headers (the standard library, GoogleTest, Qt, SOCI)
# are read and their templates made once a batch rather than once a file.
# That is most of a build's time, and the more so on a machine of few cores.
# The batches are our own rather than CMake's: CMake's batch files include
# each source by its absolute path, so the compiler cache, which keys on a
# file's text, could not serve one clone's batches to another clone at
# another path. Ours include each source by its path from the root
# ("backend/gate/gate_lines.cpp", found through the root's include folder).
option(QV_UNITY "Compile each target's sources in batches (unity build)" ON)
set(QV_UNITY_BATCH 8 CACHE STRING "Sources per batch of a unity build")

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
    backend/service/hand_set_main.cpp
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
    platform/proc/command_line.cpp
    platform/proc/computer_name_test.cpp
    platform/proc/process_control.cpp
    platform/proc/process_control_test.cpp
    platform/proc/single_instance_test.cpp
)

# qv_unity_batches(): gives every target of the build its batches, in the
# order of its sources, QV_UNITY_BATCH a batch, C and C++ apart. Called once,
# after the last target is made. A source stays alone when it is listed
# above, made by the build, outside the source tree, or has compile settings
# of its own (which a batch could not keep to it alone), as CMake's batching
# leaves such sources alone too.
function(qv_unity_batches)
  if(NOT QV_UNITY)
    return()
  endif()
  qv_targets_below(targets ${CMAKE_SOURCE_DIR})
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      qv_unity_batch_target(${target})
    endif()
  endforeach()
endfunction()

# qv_targets_below(OUT DIR): OUT is the targets of DIR and its folders below.
function(qv_targets_below out dir)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qv_targets_below(below ${subdir})
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# qv_unity_source_alone(OUT PATH DIR): OUT is true when PATH, a source of a
# target of folder DIR, compiles alone.
function(qv_unity_source_alone out path dir)
  set(${out} TRUE PARENT_SCOPE)
  cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${path} NORMALIZE in_tree)
  cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${path} NORMALIZE in_build)
  if(NOT in_tree OR in_build)
    return()
  endif()
  cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR}
             OUTPUT_VARIABLE relative)
  if(relative IN_LIST QV_COMPILED_ALONE)
    return()
  endif()
  foreach(property IN ITEMS GENERATED HEADER_FILE_ONLY SKIP_UNITY_BUILD_INCLUSION
                            COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                            INCLUDE_DIRECTORIES)
    get_source_file_property(value ${path} DIRECTORY ${dir} ${property})
    if(value)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# qv_unity_batch_target(TARGET): TARGET's batchable sources give way to its
# batch files, written among its other files in the build folder (and
# rewritten only when their text changes, so a new configure run recompiles
# nothing).
function(qv_unity_batch_target target)
  get_target_property(sources ${target} SOURCES)
  if(NOT sources)
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(kept "")
  set(batched_c "")
  set(batched_cxx "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      list(APPEND kept "${source}")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE
               OUTPUT_VARIABLE path)
    set(language "")
    if(path MATCHES "\\.(cpp|cc|cxx)$")
      set(language cxx)
    elseif(path MATCHES "\\.c$")
      set(language c)
    endif()
    if(language)
      qv_unity_source_alone(alone ${path} ${dir})
    endif()
    if(NOT language OR alone)
      list(APPEND kept ${path})
    else()
      cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR}
                 OUTPUT_VARIABLE relative)
      list(APPEND batched_${language} ${relative})
    endif()
  endforeach()
  foreach(language IN ITEMS c cxx)
    # A lone source is its own batch.
    list(LENGTH batched_${language} total)
    if(total EQUAL 1)
      cmake_path(ABSOLUTE_PATH batched_${language} BASE_DIRECTORY ${CMAKE_SOURCE_DIR}
                 OUTPUT_VARIABLE path)
      list(APPEND kept ${path})
      continue()
    endif()
    set(batch 0)
    set(count 0)
    set(text "")
    set(seen 0)
    foreach(relative IN LISTS batched_${language})
      string(APPEND text "#include \"${relative}\"\n")
      math(EXPR count "${count} + 1")
      math(EXPR seen "${seen} + 1")
      if(count EQUAL QV_UNITY_BATCH OR seen EQUAL total)
        if(language STREQUAL "c")
          set(file ${binary_dir}/CMakeFiles/qv_unity/${target}/batch_${batch}.c)
        else()
          set(file ${binary_dir}/CMakeFiles/qv_unity/${target}/batch_${batch}.cxx)
        endif()
        qv_write_if_changed(${file}
            "/* One batch of ${target}'s sources (cmake/QvUnity.cmake). */\n${text}")
        list(APPEND kept ${file})
        math(EXPR batch "${batch} + 1")
        set(count 0)
        set(text "")
      endif()
    endforeach()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES "${kept}")
endfunction()

# qv_write_if_changed(FILE TEXT): FILE holds TEXT; an unchanged file is not
# touched, so what compiles it is not rebuilt.
function(qv_write_if_changed file text)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${file} "${text}")
endfunction()
