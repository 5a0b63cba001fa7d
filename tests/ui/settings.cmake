# The settings form, tracker connections, first-run setup, the checklist and the coach overlay.
set(ui_test_libs quorvella_ui quorvella_test_fakes quorvella_platform_fake quorvella_platform_meeting_fakes
    quorvella_platform_desktop_fakes QCoro6::Core)
quorvella_add_test(NAME tst_onboarding_coach_layout SOURCES tst_onboarding_coach_layout.cpp LIBS ${ui_test_libs})
quorvella_add_test(NAME tst_onboarding_checklist SOURCES tst_onboarding_checklist.cpp LIBS ${ui_test_libs})
quorvella_add_test(NAME tst_settings_form SOURCES tst_settings_form.cpp LIBS ${ui_test_libs})
quorvella_add_test(NAME tst_settings_trackers SOURCES tst_settings_trackers.cpp LIBS ${ui_test_libs} quorvella_test_keyring)
# Its locked-keyring case makes a collection of its own the session keyring's default for a while.
set_tests_properties(tst_settings_trackers PROPERTIES RESOURCE_LOCK session_keyring)
quorvella_add_test(NAME tst_onboarding_setup SOURCES tst_onboarding_setup.cpp LIBS ${ui_test_libs})
quorvella_add_qml_test(NAME tst_settings_views QML_DIR quick
    SOURCES quick/SettingsQuickSetup.cpp SettingsDesktopFakes.h ${PROJECT_SOURCE_DIR}/tests/coordinator/CoordinatorFakes.h
    LIBS quorvella_coordinator_fakes quorvella_platform_desktop_fakes quorvella_platform_meeting_fakes)
target_include_directories(tst_settings_views PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
