# The Home page cards.
quorvella_add_test(NAME tst_home_rules SOURCES tst_home_rules.cpp LIBS quorvella_ui)
quorvella_add_test(NAME tst_home_cards SOURCES tst_home_cards.cpp HomeFixture.h
                   ${PROJECT_SOURCE_DIR}/tests/coordinator/CoordinatorFakes.h
                   LIBS quorvella_ui quorvella_coordinator_fakes quorvella_platform_desktop_fakes)
quorvella_add_qml_test(NAME tst_home_quick QML_DIR qml
                       SOURCES tst_home_quick.cpp HomeFixture.h ${PROJECT_SOURCE_DIR}/tests/coordinator/CoordinatorFakes.h
                       LIBS quorvella_coordinator_fakes quorvella_platform_desktop_fakes)
