# The meetings library, the meeting editor, the export sheet and the chat sheet.
quorvella_add_test(NAME tst_library_flow_layout SOURCES tst_library_flow_layout.cpp LIBS quorvella_ui)
quorvella_add_test(NAME tst_library_rules SOURCES tst_library_rules.cpp LIBS quorvella_ui)
quorvella_add_test(NAME tst_sharing_markdown_export SOURCES tst_sharing_markdown_export.cpp LIBS quorvella_ui)
quorvella_add_test(NAME tst_library_backend SOURCES tst_library_backend.cpp StoreFixture.h LIBS quorvella_ui quorvella_config)
quorvella_add_test(NAME tst_library_editor SOURCES tst_library_editor.cpp StoreFixture.h ${PROJECT_SOURCE_DIR}/tests/coordinator/CoordinatorFakes.h LIBS quorvella_ui quorvella_config quorvella_coordinator_fakes)
quorvella_add_test(NAME tst_sharing_export SOURCES tst_sharing_export.cpp LIBS quorvella_ui quorvella_platform_desktop_fakes)
quorvella_add_test(NAME tst_chat_backend SOURCES tst_chat_backend.cpp ${PROJECT_SOURCE_DIR}/tests/coordinator/CoordinatorFakes.h LIBS quorvella_ui quorvella_coordinator_fakes)
quorvella_add_qml_test(NAME tst_library_views QML_DIR library_qml
                       SOURCES LibraryQuickSetup.cpp ${PROJECT_SOURCE_DIR}/tests/coordinator/CoordinatorFakes.h
                       LIBS quorvella_coordinator_fakes Qt6::GuiPrivate)
# The save panel once more under the desktop portal's platform theme with no portal on the
# bus: Qt would show its own file dialog, which replaces files without asking, in place of the
# desktop's; ours must show instead.
add_test(NAME tst_library_save_without_portal
         COMMAND tst_library_views -input ${CMAKE_CURRENT_SOURCE_DIR}/library_qml/tst_save_as_markdown.qml)
get_test_property(tst_library_views ENVIRONMENT environment)
set_tests_properties(tst_library_save_without_portal PROPERTIES LABELS unit
                     ENVIRONMENT "${environment};QT_QPA_PLATFORMTHEME=xdgdesktopportal")
