# The windows over the window-free logic, and the application object that shows escaped errors.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

set(orvane_app_forms ${PROJECT_SOURCE_DIR}/app/slow_dlg.ui ${PROJECT_SOURCE_DIR}/app/about_form.ui
  ${PROJECT_SOURCE_DIR}/timeref/config_dlg.ui)
add_library(orvane_windows STATIC
  ${CMAKE_CURRENT_LIST_DIR}/detect_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/detect_form.h
  ${CMAKE_CURRENT_LIST_DIR}/detect_form.ui
  ${CMAKE_CURRENT_LIST_DIR}/window_placement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_placement.h
  ${CMAKE_CURRENT_LIST_DIR}/waterfall_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/waterfall_image.h
  ${CMAKE_CURRENT_LIST_DIR}/wf_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wf_form.h
  ${CMAKE_CURRENT_LIST_DIR}/wf_form.ui
  ${CMAKE_CURRENT_LIST_DIR}/wf_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wf_dlg.h
  ${CMAKE_CURRENT_LIST_DIR}/wf_dlg.ui
  ${CMAKE_CURRENT_LIST_DIR}/stats_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stats_form.h
  ${CMAKE_CURRENT_LIST_DIR}/stats_form.ui
  ${CMAKE_CURRENT_LIST_DIR}/period_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/period_dlg.h
  ${CMAKE_CURRENT_LIST_DIR}/period_dlg.ui
  ${CMAKE_CURRENT_LIST_DIR}/param_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/param_form.h
  ${CMAKE_CURRENT_LIST_DIR}/param_form.ui
  ${PROJECT_SOURCE_DIR}/timeref/config_dlg.cpp
  ${PROJECT_SOURCE_DIR}/timeref/config_dlg.h
  ${PROJECT_SOURCE_DIR}/app/slow_dlg.cpp
  ${PROJECT_SOURCE_DIR}/app/slow_dlg.h
  ${PROJECT_SOURCE_DIR}/app/about_form.cpp
  ${PROJECT_SOURCE_DIR}/app/about_form.h
  ${PROJECT_SOURCE_DIR}/app/error_display.cpp
  ${PROJECT_SOURCE_DIR}/app/error_display.h
  ${PROJECT_SOURCE_DIR}/app/message_boxes.cpp
  ${PROJECT_SOURCE_DIR}/app/message_boxes.h
  ${orvane_app_forms}
)
set_target_properties(orvane_windows PROPERTIES AUTOUIC ON AUTOMOC ON)
target_link_libraries(orvane_windows PUBLIC Qt6::Widgets orvane_core)
target_compile_definitions(orvane_windows PRIVATE ORVANE_VERSION="${PROJECT_VERSION}"
  ORVANE_VERSION_NUMBER=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})

# AUTOUIC names the headers of forms outside this folder by their path from here ("../app"),
# where Ninja never sees them written, so objects went stale when such a form changed. Those
# forms (the app's and the timing reference dialog in timeref) get explicit uic commands
# instead.
qt_wrap_ui(orvane_app_form_headers ${orvane_app_forms})
set_source_files_properties(${orvane_app_forms} ${PROJECT_SOURCE_DIR}/app/slow_dlg.cpp
  ${PROJECT_SOURCE_DIR}/app/about_form.cpp ${PROJECT_SOURCE_DIR}/timeref/config_dlg.cpp
  PROPERTIES SKIP_AUTOUIC ON)
target_sources(orvane_windows PRIVATE ${orvane_app_form_headers})
target_include_directories(orvane_windows PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
