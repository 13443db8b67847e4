# Query by example: condition texts (Qt-free), and the same texts run
# against the server on SQLite and PostgreSQL.
if(NOT TARGET kvquerycore)
  return()
endif()
set(_query_env "LANG=zh_CN.UTF-8;LC_ALL=zh_CN.UTF-8;QT_QPA_PLATFORM=offscreen")

add_executable(query_condition_tests ${CMAKE_CURRENT_LIST_DIR}/ConditionBuilderTest.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/SchemeTextTest.cpp)
target_link_libraries(query_condition_tests PRIVATE kvquerycore GTest::gtest_main)
gtest_discover_tests(query_condition_tests DISCOVERY_MODE PRE_TEST
                     PROPERTIES ENVIRONMENT "${_query_env}")

if(TARGET talus AND TARGET kvquorin_rules AND TARGET kvhost)
  add_executable(query_server_tests ${CMAKE_CURRENT_LIST_DIR}/QueryServerTest.cpp)
  target_link_libraries(query_server_tests PRIVATE kvquerycore kvtestsupport GTest::gtest_main)
  gtest_discover_tests(query_server_tests DISCOVERY_MODE PRE_TEST
                       PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE ENVIRONMENT "${_query_env}")
endif()

# The query window headless against the server created in process.
if(TARGET kvquery AND TARGET kvquorin_rules AND TARGET talus AND TARGET kvhost)
  add_executable(query_window_tests ${CMAKE_CURRENT_LIST_DIR}/QBEFormTest.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/QBEGridTest.cpp
                                    ${CMAKE_SOURCE_DIR}/tests/widgets/TestMain.cpp)
  target_link_libraries(query_window_tests PRIVATE kvquery kvtestsupport GTest::gtest)
  gtest_discover_tests(query_window_tests DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "${_query_env}")
endif()

# Screenshots of the query window (scripts/screenshots.sh).
if(TARGET kvquery AND TARGET kvquorin_rules AND TARGET talus AND TARGET kvhost)
  add_executable(query-window-tour ${CMAKE_CURRENT_LIST_DIR}/tour/QueryWindowTour.cpp)
  target_link_libraries(query-window-tour PRIVATE kvquery kvtestsupport)
endif()

# The query command of the module's window, opened against the server.
if(TARGET kvwindows AND TARGET kvquorin_rules AND TARGET talus AND TARGET kvhost)
  add_executable(query_command_tests ${CMAKE_CURRENT_LIST_DIR}/QueryCommandTest.cpp
                                     ${CMAKE_SOURCE_DIR}/tests/widgets/TestMain.cpp)
  target_link_libraries(query_command_tests PRIVATE kvwindows kvtestsupport GTest::gtest)
  gtest_discover_tests(query_command_tests DISCOVERY_MODE PRE_TEST PROPERTIES RUN_SERIAL TRUE)
endif()
