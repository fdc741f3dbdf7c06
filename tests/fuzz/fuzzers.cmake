# libFuzzer targets: clang only, and only when asked for (scripts/fuzz.sh
# configures a build of its own with GLIDRAN_FUZZ=ON). The whole build
# then carries -fsanitize=fuzzer-no-link so the code under test is
# instrumented; only the targets link libFuzzer's main.
option(GLIDRAN_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(NOT GLIDRAN_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "GLIDRAN_FUZZ needs clang++ (libFuzzer)")
endif()

set(fuzz_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(glidran_fuzz_support STATIC ${fuzz_dir}/fuzz_support.cpp ${fuzz_dir}/dos_text_model.cpp)
target_include_directories(glidran_fuzz_support PUBLIC ${CMAKE_SOURCE_DIR})

# The recording host of the PEX tests, shared with them.
add_library(glidran_fuzz_pex_host STATIC ${CMAKE_SOURCE_DIR}/tests/pex/recording_host.cpp)
target_link_libraries(glidran_fuzz_pex_host PUBLIC glidran_pex_core glidran_ini glidran_common pex_host glidran_dos pbhost_testmode)

add_custom_target(glidran_fuzzers)

# Each target also replays its seed corpus once as a test (ctest -L fuzz):
# files named one by one, so that libFuzzer reads them and writes nothing.
function(glidran_fuzzer name)
  add_executable(${name} ${fuzz_dir}/${name}.cpp)
  target_link_libraries(${name} PRIVATE glidran_fuzz_support ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(glidran_fuzzers ${name})
  file(GLOB seeds ${fuzz_dir}/corpus/${name}/*)
  if(seeds)
    add_test(NAME ${name}_seeds COMMAND ${name} -timeout=20 ${seeds})
    set_tests_properties(${name}_seeds PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()

glidran_fuzzer(fuzz_index_scan glidran_indexer glidran_console)
glidran_fuzzer(fuzz_pex_startup glidran_fuzz_pex_host)
glidran_fuzzer(fuzz_ini glidran_ini glidran_dos)
glidran_fuzzer(fuzz_node_events glidran_fuzz_pex_host)
glidran_fuzzer(fuzz_getopt glidran_common)
# Each pbhost target links the layer it drives.
if(TARGET pbhost_cli)
  glidran_fuzzer(fuzz_host_output pbhost_caller)
  glidran_fuzzer(fuzz_telnet_input pbhost_caller)
  glidran_fuzzer(fuzz_proxy_header pbhost_caller)
  glidran_fuzzer(fuzz_door32 pbhost_node)
  glidran_fuzzer(fuzz_board_ini pbhost_cli)
  glidran_fuzzer(fuzz_node_status pbhost_server)
  glidran_fuzzer(fuzz_terminal_probe pbhost_caller)
  glidran_fuzzer(fuzz_ssh_requests pbhost_ssh_transport pbhost_caller)
  glidran_fuzzer(fuzz_web_request pbhost_caller)
  glidran_fuzzer(fuzz_users_command pbhost_node)
  glidran_fuzzer(fuzz_event_folder pbhost_runtime glidran_pex_core)
endif()
