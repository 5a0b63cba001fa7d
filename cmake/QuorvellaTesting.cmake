# Every Qt Test executable, so a build can make just these (the sanitizer run of scripts/test).
add_custom_target(quorvella_qt_tests)

# quorvella_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...])
# One Qt Test executable registered with CTest; every test runs offscreen, in UTC and a C locale.
# Besides its own labels each carries "qt", which selects them in the sanitizer run.
function(quorvella_add_test)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE Qt6::Test ${ARG_LIBS})
    add_dependencies(quorvella_qt_tests ${ARG_NAME})
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES
        LABELS "${ARG_LABELS};qt"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;LC_ALL=C.UTF-8")
endfunction()
