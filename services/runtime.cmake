# Qt-free runtime: text/number/date library, logs, configuration loaders,
# password scrambling and the extended Big5 fix-ups.
set(_kvruntime_sources
  ${CMAKE_CURRENT_LIST_DIR}/TextUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DateUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NumberUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodePageText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Logs.cpp
)
foreach(_f Big5Fixup.cpp PasswordScrambler.cpp KeelsonIni.cpp)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_f})
    list(APPEND _kvruntime_sources ${CMAKE_CURRENT_LIST_DIR}/${_f})
  endif()
endforeach()
add_library(kvruntime STATIC ${_kvruntime_sources})
target_include_directories(kvruntime PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kvruntime PUBLIC kvplatform)
