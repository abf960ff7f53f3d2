# Tests of the shared Toolkit services (text, files, paths, processes, HTTP, menu texts, queue).
kelvary_test(toolkit_services_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/event_queue_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/folder_watch_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/menu_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/uri_list_test.cpp
  LIBS kelvary_toolkit Threads::Threads)
