# The base-data text tables the back-end writes for the gateway. Included by
# backend/CMakeLists.txt.
qv_library(backend_base_tables
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_tables.cpp
  DEPS platform_core platform_text platform_money platform_files platform_db)

# The tables are read back with the gateway's own loaders, from the demo
# restaurant of db/: both folders must be part of the build.
if("gateway/data" IN_LIST QV_FOLDERS AND "db" IN_LIST QV_FOLDERS)
  qv_test(backend_base_tables_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_tables_test.cpp
    DEPS backend_base_tables gateway_data db_schema platform_db_testing)
endif()
