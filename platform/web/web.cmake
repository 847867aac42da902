# The game for the browser (BRIMBLE_PLATFORM=web, configured with emcmake):
# brimble.js and brimble.wasm in web/. Only the game is built here; the
# recordings come from a native build and scripts/build-web.sh lays out the
# site from both.
#
# ASYNCIFY lets the game's blocking waits (a sleep, the next event, a message
# box, a fetch, a file still on its way) suspend its code and give the browser
# its thread back; the imports that do so are listed here. Its stack holds
# the suspended call chain (the deepest is a mode's clip wait under the event
# loop: a few KB).
set(BRIMBLE_WEB_ASYNC_IMPORTS
  brimble_wait_event brimble_sleep brimble_show_message brimble_file_fetch brimble_http_get)
string(REPLACE ";" "," async_imports "${BRIMBLE_WEB_ASYNC_IMPORTS}")
set(BRIMBLE_WEB_DIR ${CMAKE_BINARY_DIR}/web)
file(MAKE_DIRECTORY ${BRIMBLE_WEB_DIR})

set_target_properties(brimble PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BRIMBLE_WEB_DIR} SUFFIX ".js")
set_property(TARGET brimble APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/platform/web/library_brimble.js)
target_link_options(brimble PRIVATE
  -sASYNCIFY=1
  "-sASYNCIFY_IMPORTS=[${async_imports}]"
  -sASYNCIFY_STACK_SIZE=65536
  # The clips of one mode at OutputRate as float are a few tens of MB.
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=33554432
  -sENVIRONMENT=web
  -sMODULARIZE=1
  -sEXPORT_NAME=createBrimble
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=0
  -sFORCE_FILESYSTEM=1
  # The page's Content-Security-Policy allows no eval.
  -sDYNAMIC_EXECUTION=0
  "-sEXPORTED_FUNCTIONS=[_main,_malloc,_free]"
  "-sEXPORTED_RUNTIME_METHODS=[callMain,FS,ENV,UTF8ToString,stringToUTF8,HEAPU8,HEAPF32]"
  --js-library ${CMAKE_SOURCE_DIR}/platform/web/library_brimble.js)

# WebAssembly's 128-bit vectors for the mixer's vector types (every browser
# that runs AudioWorklets has them).
target_compile_options(brimble_core PRIVATE -msimd128)
target_compile_options(brimble PRIVATE -msimd128)

# The match's mixing as WebAssembly for node, beside its native build
# (bench/web/mix_match.cpp, run by bench/web/run.sh).
add_executable(brimble-bench-mix-wasm ${CMAKE_SOURCE_DIR}/bench/web/mix_match.cpp)
target_link_libraries(brimble-bench-mix-wasm PRIVATE brimble_core)
target_compile_options(brimble-bench-mix-wasm PRIVATE -msimd128)
set_target_properties(brimble-bench-mix-wasm PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BRIMBLE_WEB_DIR} SUFFIX ".js")
target_link_options(brimble-bench-mix-wasm PRIVATE -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1
  --js-library ${CMAKE_SOURCE_DIR}/platform/web/library_brimble.js)

# The tone page, the peer of the game's page in bench/web/run.sh.
add_executable(brimble-tone ${CMAKE_SOURCE_DIR}/bench/web/tone/tone.cpp)
set_target_properties(brimble-tone PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BRIMBLE_WEB_DIR}/tone OUTPUT_NAME tone SUFFIX ".js")
target_link_options(brimble-tone PRIVATE -sENVIRONMENT=web -sDYNAMIC_EXECUTION=0)

# The cost of one wait under ASYNCIFY, for node (bench/web/wait_cost.cpp).
add_executable(brimble-bench-wait-wasm ${CMAKE_SOURCE_DIR}/bench/web/wait_cost.cpp)
set_target_properties(brimble-bench-wait-wasm PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BRIMBLE_WEB_DIR} SUFFIX ".js")
target_link_options(brimble-bench-wait-wasm PRIVATE -sENVIRONMENT=node -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536)

# The game linked without ASYNCIFY, only to weigh what ASYNCIFY adds to the
# code (it cannot run: its waits would not yield).
add_executable(brimble-without-asyncify ${CMAKE_SOURCE_DIR}/shell/main.cpp)
target_link_libraries(brimble-without-asyncify PRIVATE brimble_core)
set_target_properties(brimble-without-asyncify PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BRIMBLE_WEB_DIR}/size SUFFIX ".js")
target_link_options(brimble-without-asyncify PRIVATE -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
  -sENVIRONMENT=web -sMODULARIZE=1 -sEXPORT_NAME=createBrimble -sINVOKE_RUN=0 -sFORCE_FILESYSTEM=1
  -sDYNAMIC_EXECUTION=0 "-sEXPORTED_FUNCTIONS=[_main,_malloc,_free]"
  --js-library ${CMAKE_SOURCE_DIR}/platform/web/library_brimble.js)
