# What the Clang build (QV_FUZZ) compiles of each library its fuzz targets
# link: the sources whose code a fuzz target reaches, each listed by its path
# in the library's folder. The rest of such a library is code no fuzzer runs
# (the linker would leave its objects out anyway), so it is not compiled
# there; a library listed with no sources builds empty. A library not listed
# here is compiled whole.
#
# An undefined reference when a fuzz target links means that fuzzed code now
# calls into another file of its library: add the file to that library here.
set(QV_FUZZ_SOURCES_platform_text
    ascii_case.cpp control_bytes.cpp cp936.cpp fixed_width.cpp gbk_char.cpp
    number_text.cpp split.cpp trim.cpp utf16.cpp utf8_prefix.cpp base64.cpp
    utf8_chars.cpp file_encoding.cpp)
set(QV_FUZZ_SOURCES_platform_money money_text.cpp quantity.cpp)
set(QV_FUZZ_SOURCES_platform_files
    app_dir.cpp atomic_file.cpp file_lock.cpp ini_file.cpp ini_snapshot.cpp
    log_writer.cpp)
set(QV_FUZZ_SOURCES_platform_secret secret_box.cpp)
set(QV_FUZZ_SOURCES_platform_image
    bitmap.cpp bmp_file.cpp jpeg_file.cpp picture_file.cpp png_file.cpp)
set(QV_FUZZ_SOURCES_gate_layout
    gate_answer.cpp gate_layout.cpp gate_line_builder.cpp gate_line_reader.cpp
    gate_request.cpp request_key.cpp used_numbers.cpp)
set(QV_FUZZ_SOURCES_gateway_data
    app_dir.cpp base_table.cpp canb_list.cpp category_list.cpp dept_list.cpp
    kouw_mgr.cpp menu_list.cpp mobile_mgr.cpp month_log.cpp product.cpp
    product_list.cpp recent_sendings.cpp request_numbering.cpp set_meals.cpp
    subject_list.cpp
    unit_list.cpp xml_nodes.cpp zuot_list.cpp)
set(QV_FUZZ_SOURCES_gateway_pay json_member_span.cpp)
set(QV_FUZZ_SOURCES_gateway_print escpos_tags.cpp)
set(QV_FUZZ_SOURCES_gateway_protocol
    login_command.cpp login_guard.cpp mime_base64.cpp pda_client.cpp pda_request.cpp
    text_scramble.cpp)
set(QV_FUZZ_SOURCES_gateway_server request_framer.cpp)
set(QV_FUZZ_SOURCES_backoffice_checkout_core pay_bill_ini.cpp)
set(QV_FUZZ_SOURCES_backoffice_summary_collect collect_ini.cpp)
# Linked for their usage (headers, outside libraries), none of their code run.
foreach(library
        backoffice_common backoffice_common_qr backoffice_summary_core db_schema
        gate_files
        gateway_companions platform_card platform_crypto platform_db platform_lib
        platform_msg platform_net platform_print platform_proc platform_prompt
        platform_qr)
  set(QV_FUZZ_SOURCES_${library} "")
endforeach()

# The one source of a library that builds empty.
set(QV_FUZZ_EMPTY_SOURCE ${CMAKE_BINARY_DIR}/qv_empty_library.cpp)
file(CONFIGURE OUTPUT ${QV_FUZZ_EMPTY_SOURCE}
     CONTENT "// A library the fuzz targets link but whose code none of them runs.\n")
