# Query by example and stored query schemes. The condition and scheme texts
# are Qt-free (kvquerycore); the query window and its dialogs are kvquery.
if(NOT TARGET kvdata)
  return()
endif()
add_library(kvquerycore STATIC
  ${CMAKE_CURRENT_LIST_DIR}/QueryFields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConditionBuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QueryContextSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SchemeText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuerySchemes.cpp
)
target_include_directories(kvquerycore PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kvquerycore PUBLIC kvdata kvruntime kvdataset)

# The query window and the scheme-name dialog.
if(NOT TARGET kvdataqt OR NOT TARGET kvlangservices)
  return()
endif()
set(CMAKE_AUTOMOC ON)
add_library(kvquery STATIC
  ${CMAKE_CURRENT_LIST_DIR}/QBEForm.h
  ${CMAKE_CURRENT_LIST_DIR}/QBEForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QBEFormSchemes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DocuCondition.h
  ${CMAKE_CURRENT_LIST_DIR}/DocuCondition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DocumentQuery.h
  ${CMAKE_CURRENT_LIST_DIR}/DocumentQuery.cpp
)
target_include_directories(kvquery PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kvquery PUBLIC kvquerycore kvdataqt kvlangservices Qt6::Widgets)

