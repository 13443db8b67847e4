# Colour conditions: the model (no Qt) and the window side.
if(NOT TARGET kvdata OR NOT TARGET kvusersettings)
  return()
endif()
find_package(pugixml CONFIG REQUIRED)
set(CMAKE_AUTOMOC ON)
add_library(kvcolour STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ColorConditions.h ${CMAKE_CURRENT_LIST_DIR}/ColorConditions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColorComponents.h ${CMAKE_CURRENT_LIST_DIR}/ColorComponents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColorQBEForm.h ${CMAKE_CURRENT_LIST_DIR}/ColorQBEForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColorManager.h ${CMAKE_CURRENT_LIST_DIR}/ColorManager.cpp
)
target_include_directories(kvcolour PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kvcolour PUBLIC kvdata kvusersettings kvdataqt pugixml::pugixml Qt6::Widgets)
