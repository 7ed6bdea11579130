# The page (build-web/index.html, fruittank.js, .wasm, .data) and the test suites that
# run under node.
set(FT_WEB_LINK
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=134217728
  -sFETCH=1
  # Every thread the game starts comes from the pool: the renderer's (AvailableCores, 4 at
  # most) and the saves', analytics' and raster workers'.
  -sPTHREAD_POOL_SIZE=10
  -sFORCE_FILESYSTEM=1
  # SDL's audio needs these from the JavaScript library, or opening audio fails (a file:
  # their names start with $, which no shell quoting carries through CMake and ninja).
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/web/library_funcs.json
  -lidbfs.js)

set_target_properties(fruittank PROPERTIES SUFFIX ".js")
target_link_options(fruittank PRIVATE ${FT_WEB_LINK}
  -sEXIT_RUNTIME=0
  "-sEXPORTED_FUNCTIONS=[\"_main\",\"_ft_state\",\"_free\"]"
  -sENVIRONMENT=web,worker
  "-sEXPORTED_RUNTIME_METHODS=[\"FS\",\"IDBFS\",\"addRunDependency\",\"removeRunDependency\",\"callMain\",\"UTF8ToString\"]"
  # Files keep the paths the engine looks under (its assets, Debian's fonts).
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets@${CMAKE_SOURCE_DIR}/assets"
  "SHELL:--preload-file /usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf@/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf"
  "SHELL:--preload-file /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf@/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
  "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/web/pre.js")
set_property(TARGET fruittank APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/pre.js)
# The page beside the program.
add_custom_command(TARGET fruittank POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_BINARY_DIR}/index.html)

# Suites that need neither a window nor child processes, run by node over the real files.
set(FT_WEB_TEST_DIRS engine/core engine/physics engine/tween engine/routine engine/storage)
find_package(GTest REQUIRED CONFIG)
enable_testing()
foreach(rel ${FT_WEB_TEST_DIRS})
  string(REPLACE "/" "_" name "test_${rel}")
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${rel}/*_test.cpp)
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES SUFFIX ".js")
  target_link_libraries(${name} PRIVATE ft_game GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE FT_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_options(${name} PRIVATE ${FT_WEB_LINK} -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sPROXY_TO_PTHREAD=1)
  add_test(NAME ${name} COMMAND node --no-experimental-fetch ${CMAKE_BINARY_DIR}/${name}.js)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
endforeach()
