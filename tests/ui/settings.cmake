# The settings form, tracker connections, first-run setup, the checklist and the coach overlay.
set(ui_test_libs quorvella_ui quorvella_test_fakes quorvella_platform_fake quorvella_platform_meeting_fakes
    quorvella_platform_desktop_fakes QCoro6::Core)
quorvella_add_test(NAME tst_onboarding_coach_layout SOURCES tst_onboarding_coach_layout.cpp LIBS ${ui_test_libs})
quorvella_add_test(NAME tst_onboarding_checklist SOURCES tst_onboarding_checklist.cpp LIBS ${ui_test_libs})
quorvella_add_test(NAME tst_settings_form SOURCES tst_settings_form.cpp LIBS ${ui_test_libs})
quorvella_add_test(NAME tst_settings_trackers SOURCES tst_settings_trackers.cpp LIBS ${ui_test_libs})
quorvella_add_test(NAME tst_onboarding_setup SOURCES tst_onboarding_setup.cpp LIBS ${ui_test_libs})
