# The main window (a library, so that its tests link it) and the orvane program.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(orvane_mainwindow STATIC
  ${CMAKE_CURRENT_LIST_DIR}/chirp_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chirp_form.h
  ${CMAKE_CURRENT_LIST_DIR}/chirp_form.ui
)
set_target_properties(orvane_mainwindow PROPERTIES AUTOUIC ON AUTOMOC ON)
target_link_libraries(orvane_mainwindow PUBLIC orvane_windows orvane_wavein orvane_core Qt6::Widgets)
# The capture ring's members use a word that Qt would otherwise take for a keyword.
target_compile_definitions(orvane_mainwindow PUBLIC QT_NO_KEYWORDS)

add_executable(orvane ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/termination_signals.cpp ${CMAKE_CURRENT_LIST_DIR}/termination_signals.h)
set_target_properties(orvane PROPERTIES AUTOUIC ON AUTOMOC ON)
target_link_libraries(orvane PRIVATE orvane_mainwindow orvane_windows orvane_wavein orvane_core
  Qt6::Widgets)
target_compile_definitions(orvane PRIVATE ORVANE_VERSION="${PROJECT_VERSION}"
  ORVANE_DATA_DIR="${CMAKE_INSTALL_FULL_DATADIR}/orvane")
install(TARGETS orvane)
