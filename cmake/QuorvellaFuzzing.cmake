# quorvella_add_fuzzer(NAME name SOURCES ... [LIBS ...])
# One libFuzzer target, built only in the fuzz configuration (scripts/fuzz). The
# executable is named fuzz_<name>; scripts/fuzz runs it with the seed inputs of the
# "corpus" folder beside its CMakeLists.txt.
include_guard(GLOBAL)

function(quorvella_add_fuzzer)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(fuzz_${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(fuzz_${ARG_NAME} PRIVATE ${ARG_LIBS})
    target_compile_options(fuzz_${ARG_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${ARG_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()
