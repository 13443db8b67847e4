# The broker: the window's connection to the host and server services.
add_library(kvbroker STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/Brokers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/NameValueList.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MessageFormat.cpp
)
target_include_directories(kvbroker PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kvbroker PUBLIC kvplatform kvdataset kvruntime)
