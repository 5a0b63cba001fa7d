# quorvella_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...])
# One Qt Test executable registered with CTest; every test runs offscreen, in UTC and a C locale.
function(quorvella_add_test)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE Qt6::Test ${ARG_LIBS})
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES
        LABELS "${ARG_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;LC_ALL=C.UTF-8")
endfunction()

# quorvella_add_qml_test(NAME name QML_DIR dir [SOURCES ...] [LIBS ...] [LABELS ...])
# One Qt Quick Test executable that runs every tst_*.qml file of QML_DIR offscreen, with the
# static QML modules Quorvella.UI and Quorvella.Views linked and imported and the brand fonts
# registered. Without SOURCES the test runs with the default setup; a test that needs the
# application's objects (the coordinator, the account service, …) over fakes gives its own
# setup source built on QuickTestSetup (tests/quick/QuickTestSetup.h) and
# QUICK_TEST_MAIN_WITH_SETUP.
function(quorvella_add_qml_test)
    cmake_parse_arguments(ARG "" "NAME;QML_DIR" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT ARG_SOURCES)
        set(ARG_SOURCES ${PROJECT_SOURCE_DIR}/tests/quick/QuickTestMain.cpp)
    endif()
    get_filename_component(qml_dir "${ARG_QML_DIR}" ABSOLUTE)
    add_executable(${ARG_NAME} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/quick/ImportModules.cpp
        ${PROJECT_SOURCE_DIR}/tests/quick/QuickTestSetup.h)
    target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/quick)
    target_link_libraries(${ARG_NAME} PRIVATE Qt6::QuickTest Qt6::Test Qt6::QuickControls2
        quorvella_views quorvella_viewsplugin quorvella_ui quorvella_uiplugin ${ARG_LIBS})
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} -input ${qml_dir})
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES
        LABELS "${ARG_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;LC_ALL=C.UTF-8;QT_QUICK_CONTROLS_STYLE=Basic")
endfunction()
