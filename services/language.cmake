# Language side of the runtime services: the code converter with its
# translator and table converter, and the language controller.
find_package(pugixml CONFIG REQUIRED)
add_library(kvlangservices STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Translator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodeConverterTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodeConverter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LanguageController.cpp
)
target_include_directories(kvlangservices PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kvlangservices PUBLIC kvplatformqt kvruntime pugixml::pugixml ${CMAKE_DL_LIBS})
# The library and its table are loaded at run time from the build's bin folder.
if(EXISTS ${CMAKE_SOURCE_DIR}/language/CMakeLists.txt)
  add_dependencies(kvlangservices kvlanguage_runtime)
endif()
