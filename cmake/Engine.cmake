# The engine: every source of the engine's folders is compiled once into an
# object library, from which the shared library pagekern (exporting only the
# HB_ functions) and a static library for the tests are made.

set(PK_ENGINE_DIRS
  platform interface services Imager PageManager Renderer
  EdgeSink EdgeSink2 fonts omba devices)

set(PK_ENGINE_SOURCES)
foreach(dir IN LISTS PK_ENGINE_DIRS)
  file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c)
  list(APPEND PK_ENGINE_SOURCES ${dir_sources})
endforeach()

find_package(PkgConfig REQUIRED)
# The platform's font services stand on FreeType and fontconfig (platform/PK_Gdi*).
pkg_check_modules(PK_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(PK_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)

add_library(pagekern_objs OBJECT ${PK_ENGINE_SOURCES})
target_include_directories(pagekern_objs PUBLIC ${PROJECT_SOURCE_DIR})
# The engine reports by result codes: no exceptions, no run-time type information.
target_compile_options(pagekern_objs PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
  -fvisibility=hidden $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
target_link_libraries(pagekern_objs PUBLIC ${CMAKE_DL_LIBS} PkgConfig::PK_FREETYPE
                      PkgConfig::PK_FONTCONFIG)

add_library(pagekern_engine STATIC $<TARGET_OBJECTS:pagekern_objs>)
target_include_directories(pagekern_engine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(pagekern_engine PUBLIC ${CMAKE_DL_LIBS} m PkgConfig::PK_FREETYPE
                      PkgConfig::PK_FONTCONFIG)

# Shared libraries resolve every symbol at link time, except under clang's
# sanitizers, whose run-time comes with the program that loads the library.
set(PK_NO_UNDEFINED -Wl,--no-undefined)
if(PK_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(PK_NO_UNDEFINED)
endif()

add_library(pagekern SHARED $<TARGET_OBJECTS:pagekern_objs>)
target_link_libraries(pagekern PRIVATE ${CMAKE_DL_LIBS} m PkgConfig::PK_FREETYPE
                      PkgConfig::PK_FONTCONFIG)
target_link_options(pagekern PRIVATE
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/interface/pagekern.map
  ${PK_NO_UNDEFINED})
set_target_properties(pagekern PROPERTIES
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/interface/pagekern.map)

# The spool plug-in: a library of its own, loaded by path at run time.
file(GLOB_RECURSE PK_SPOOL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/spoolkern/*.cpp)
if(PK_SPOOL_SOURCES)
  # The plug-in's WritePrinter is the platform layer's.
  add_library(spoolkern SHARED ${PK_SPOOL_SOURCES} ${PROJECT_SOURCE_DIR}/platform/PK_Spooler.cpp)
  set_target_properties(spoolkern PROPERTIES
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/spoolkern/spoolkern.map)
  target_include_directories(spoolkern PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(spoolkern PRIVATE -fno-exceptions -fno-rtti -fvisibility=hidden)
  target_link_options(spoolkern PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/spoolkern/spoolkern.map ${PK_NO_UNDEFINED})
endif()
