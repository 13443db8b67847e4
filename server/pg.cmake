# PostgreSQL back end of libtalus (libpq). Included where the talus target
# exists; defines the static library talus_pg when libpq is installed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TALUS_LIBPQ IMPORTED_TARGET libpq)
if(TALUS_LIBPQ_FOUND)
  add_library(talus_pg STATIC
    ${CMAKE_SOURCE_DIR}/server/PgStore.cpp
    ${CMAKE_SOURCE_DIR}/server/PgSchema.cpp
    ${CMAKE_SOURCE_DIR}/server/PgDialect.cpp
  )
  target_include_directories(talus_pg PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(talus_pg PUBLIC talus PkgConfig::TALUS_LIBPQ)
else()
  message(STATUS "libtalus: libpq not found; the PostgreSQL back end is skipped")
endif()
