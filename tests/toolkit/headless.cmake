# Tests of the headless Toolkit (and the Yes/No texts its message boxes show).
kelvary_test(headless_toolkit_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/headless_toolkit_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/headless_boxes_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/headless_images_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/headless_sounds_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/headless_timers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/headless_watch_test.cpp
  LIBS kelvary_toolkit_headless Qt6::Gui Threads::Threads)
