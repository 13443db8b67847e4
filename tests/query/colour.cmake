# Colour conditions, headless, against the server created in process.
if(NOT TARGET kvcolour OR NOT TARGET kvquorin_rules OR NOT TARGET talus OR NOT TARGET kvhost)
  return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(colour_tests ${CMAKE_CURRENT_LIST_DIR}/ColourConditionsTest.cpp
                            ${CMAKE_SOURCE_DIR}/tests/widgets/TestMain.cpp)
target_link_libraries(colour_tests PRIVATE kvcolour kvtestsupport Qt6::Test GTest::gtest)
gtest_discover_tests(colour_tests DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=zh_CN.UTF-8;LC_ALL=zh_CN.UTF-8")
