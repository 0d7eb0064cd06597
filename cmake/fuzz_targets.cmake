# libFuzzer targets, built with clang beside the main compiler, each with a
# short CTest run over its kept corpus. Long runs are done by hand, e.g.
#   build/localchat/fuzz/bin/frame_decode_fuzz -max_total_time=600 localchat/fuzz/corpus/frame_decode
include_guard(GLOBAL)
find_program(TALLOWIN_FUZZ_CLANGXX NAMES clang++ clang++-14)

# tallowin_fuzzer(<name> SOURCES <files…> [LIBS <linker flags…>] [DEPENDS <headers…>])
function(tallowin_fuzzer name)
  cmake_parse_arguments(FUZZ "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  set(binary ${CMAKE_CURRENT_BINARY_DIR}/bin/${name})
  add_custom_command(
    OUTPUT ${binary}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/bin
    COMMAND ${TALLOWIN_FUZZ_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I${CMAKE_SOURCE_DIR}
            ${FUZZ_SOURCES} ${FUZZ_LIBS} -o ${binary}
    DEPENDS ${FUZZ_SOURCES} ${FUZZ_DEPENDS}
    COMMENT "Building fuzz target ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${binary})
endfunction()

# tallowin_fuzz_test(<name> <corpus> [<libFuzzer options>…]): a brief run; new
# inputs go to a scratch folder, the kept corpus is only read.
function(tallowin_fuzz_test name corpus)
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}_scratch)
  set(options "")
  foreach(option IN LISTS ARGN)
    string(APPEND options " '${option}'")
  endforeach()
  add_test(NAME ${name}_brief
    COMMAND sh -c "mkdir -p '${scratch}' && exec '${CMAKE_CURRENT_BINARY_DIR}/bin/${name}' -max_total_time=15 -timeout=10${options} '${scratch}' '${corpus}'")
endfunction()
