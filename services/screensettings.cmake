# The screen settings document (no window toolkit).
find_package(pugixml CONFIG REQUIRED)
add_library(kvscreensettings STATIC ${CMAKE_CURRENT_LIST_DIR}/ScreenSettings.cpp)
target_include_directories(kvscreensettings PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kvscreensettings PUBLIC kvdataset pugixml::pugixml)
