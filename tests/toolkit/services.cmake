# Tests of the shared Toolkit services (text, files, paths, processes, sound files, HTTP, menu
# texts, queue). The sound-file tests write their tones with libsndfile.
pkg_check_modules(SERVICES_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
kelvary_test(toolkit_services_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/event_queue_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/folder_watch_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/menu_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/module_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sound_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/uri_list_test.cpp
  LIBS kelvary_toolkit Threads::Threads PkgConfig::SERVICES_SNDFILE)
