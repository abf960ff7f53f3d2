# Kelvary's AppStream entry: the version and the web base of this build written in, into
# share/metainfo/ of the build tree (the shape of the installed tree).
set(KELVARY_METAINFO ${CMAKE_BINARY_DIR}/share/metainfo/com.morvane.Kelvary.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/com.morvane.Kelvary.metainfo.xml.in ${KELVARY_METAINFO} @ONLY)

# Software centres read it as the validator does: no error, no warning and no info hint may
# stand (--strict fails on any of them; only pedantic hints pass). Offline, so the screenshots'
# addresses are not fetched.
if(KELVARY_BUILD_TESTS)
  find_program(KELVARY_APPSTREAMCLI appstreamcli REQUIRED)
  add_test(NAME metainfo_validates
           COMMAND ${KELVARY_APPSTREAMCLI} validate --no-net --strict --explain ${KELVARY_METAINFO})
  # Its screenshots are the committed pictures, at the sizes it gives.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME metainfo_screenshots_match
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/check_screenshots.py
                   ${CMAKE_CURRENT_LIST_DIR}/com.morvane.Kelvary.metainfo.xml.in
                   ${PROJECT_SOURCE_DIR}/docs/screenshots)
  set_tests_properties(metainfo_validates metainfo_screenshots_match PROPERTIES LABELS data)
endif()
