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

# Screenshot tour of the colours, the colour filter, the options and the
# export's progress window (scripts/screenshots.sh).
# componentgroup, server and host come after query/, so only kvdialogs is checked.
if(TARGET kvdialogs AND EXISTS ${CMAKE_SOURCE_DIR}/host/lib)
  add_executable(opts-dialogs-tour ${CMAKE_CURRENT_LIST_DIR}/tour/DialogsTour.cpp)
  target_link_libraries(opts-dialogs-tour PRIVATE kvcolour kvdialogs kvwidgets kvtestsupport)
endif()
