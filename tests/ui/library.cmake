# The meetings library, the meeting editor, the export sheet and the chat sheet.
quorvella_add_test(NAME tst_library_flow_layout SOURCES tst_library_flow_layout.cpp LIBS quorvella_ui)
quorvella_add_test(NAME tst_library_rules SOURCES tst_library_rules.cpp LIBS quorvella_ui)
quorvella_add_test(NAME tst_sharing_markdown_export SOURCES tst_sharing_markdown_export.cpp LIBS quorvella_ui)
quorvella_add_test(NAME tst_library_backend SOURCES tst_library_backend.cpp StoreFixture.h LIBS quorvella_ui quorvella_config)
quorvella_add_test(NAME tst_library_editor SOURCES tst_library_editor.cpp StoreFixture.h ${PROJECT_SOURCE_DIR}/tests/coordinator/CoordinatorFakes.h LIBS quorvella_ui quorvella_config quorvella_coordinator_fakes)
quorvella_add_test(NAME tst_sharing_export SOURCES tst_sharing_export.cpp LIBS quorvella_ui quorvella_platform_desktop_fakes)
quorvella_add_test(NAME tst_chat_backend SOURCES tst_chat_backend.cpp ${PROJECT_SOURCE_DIR}/tests/coordinator/CoordinatorFakes.h LIBS quorvella_ui quorvella_coordinator_fakes)
