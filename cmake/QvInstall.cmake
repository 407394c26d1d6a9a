# `cmake --install BUILD [--prefix DIR]`: the programs and libraries of a site
# into one program folder (the prefix, /opt/qvhandset by default), each finding
# the others by the run path $ORIGIN, and the systemd unit qvhandset.service
# made for that folder.
set(QV_SERVICE_USER qvhandset CACHE STRING
    "The dedicated user the systemd unit runs QvHandSet as")
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/qvhandset CACHE PATH "The program folder" FORCE)
endif()
qv_built_targets(qv_installed ZQ QvHandSet qvCollect qvBillPay CrcLib
                 backoffice_companions_qvSq backoffice_companions_qvCardTypes
                 backoffice_companions_qvInputCard backoffice_companions_qvTableList
                 qv_make_demo_db)
# A build run path of their own leaves room in each file for the installed one.
set_target_properties(${qv_installed} PROPERTIES BUILD_RPATH "$ORIGIN"
                                                 INSTALL_RPATH "$ORIGIN")
install(TARGETS ${qv_installed}
        RUNTIME DESTINATION . LIBRARY DESTINATION . COMPONENT site)
# The unit names the folder the programs went to, --prefix and DESTDIR
# included, so it is made at install time.
install(CODE "
  set(QV_PROGRAM_FOLDER \"\${CMAKE_INSTALL_PREFIX}\")
  set(QV_SERVICE_USER \"${QV_SERVICE_USER}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/cmake/qvhandset.service.in\"
                 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/qvhandset.service\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/qvhandset.service\")
" COMPONENT site)
