# The web build's libraries: built by scripts/web-deps into FT_WEB_PREFIX, static, with
# threads. The targets keep the names the native build links, so the rest of the build
# is one.
if(NOT FT_WEB_PREFIX)
  message(FATAL_ERROR "FT_WEB_PREFIX is not set: run make web (scripts/web-deps prints it)")
endif()
list(PREPEND CMAKE_PREFIX_PATH ${FT_WEB_PREFIX})
list(PREPEND CMAKE_FIND_ROOT_PATH ${FT_WEB_PREFIX})

set(FT_WEB_THREADS -pthread)
add_compile_options(${FT_WEB_THREADS})
add_link_options(${FT_WEB_THREADS})
# libc++ 13 needs exceptions on for std::stof and its kin to link.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# The engine's coroutines are tail calls.
add_compile_options(-mtail-call)
add_link_options(-mtail-call)

find_package(SDL2 REQUIRED CONFIG)
# SDL2_image reads PNG with its built-in stb_image here, but its installed config asks
# for libpng whenever PNG is on: an empty stand-in answers that.
add_library(PNG::PNG INTERFACE IMPORTED)
find_package(SDL2_image REQUIRED CONFIG)
find_package(SDL2_ttf REQUIRED CONFIG)
find_package(SDL2_mixer REQUIRED CONFIG)
find_package(freetype REQUIRED CONFIG)
find_package(box2d REQUIRED CONFIG)
find_package(nlohmann_json REQUIRED CONFIG)

foreach(lib SDL2_image SDL2_ttf SDL2_mixer)
  if(NOT TARGET ${lib}::${lib})
    add_library(${lib}::${lib} INTERFACE IMPORTED)
    set_target_properties(${lib}::${lib} PROPERTIES INTERFACE_LINK_LIBRARIES ${lib}::${lib}-static)
  endif()
endforeach()

add_library(SQLite::SQLite3 STATIC IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES
  IMPORTED_LOCATION ${FT_WEB_PREFIX}/lib/libsqlite3.a
  INTERFACE_INCLUDE_DIRECTORIES ${FT_WEB_PREFIX}/include)

add_library(PkgConfig::PIXMAN STATIC IMPORTED)
set_target_properties(PkgConfig::PIXMAN PROPERTIES
  IMPORTED_LOCATION ${FT_WEB_PREFIX}/lib/libpixman-1.a
  INTERFACE_INCLUDE_DIRECTORIES ${FT_WEB_PREFIX}/include/pixman-1)

add_library(Threads::Threads INTERFACE IMPORTED)
