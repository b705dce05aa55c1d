# cmake -D BUILD_DIR=... -D SOURCE_DIR=... -D PREFIX=... -D CONFIGURED_PREFIX=... -D BINDIR=...
#       -D DATADIR=... -P check_install.cmake
#
# Runs `cmake --install BUILD_DIR --prefix PREFIX` into an emptied PREFIX and checks that:
# - the four programs are installed and start, with the network's schema and broker files;
# - the data paths compiled into the programs (ORVANE_DATA_DIR) name files that the install put
#   there, seen from PREFIX instead of CONFIGURED_PREFIX;
# - the sounder list, the demo scenario, the manual pages and the station service are installed;
# - every help page of the source tree is installed, the contents page lists every page, and
#   every local link and anchor of every page resolves; no page loads anything from elsewhere
#   or runs a script;
# - the desktop entry is valid and names the installed program and icon.
# Every failure is listed before the script fails.
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR PREFIX CONFIGURED_PREFIX BINDIR DATADIR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
foreach(var BINDIR DATADIR)
  if(IS_ABSOLUTE "${${var}}")
    message(FATAL_ERROR "${var} is absolute (${${var}}): the check needs it under the prefix")
  endif()
endforeach()

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

set(bin "${PREFIX}/${BINDIR}")
set(data "${PREFIX}/${DATADIR}")
set(help "${data}/orvane/help")

foreach(file schema/orvane-v1.schema.json network/mosquitto.conf network/acl)
  if(NOT EXISTS "${data}/orvane/${file}")
    fail("${DATADIR}/orvane/${file} is not installed")
  endif()
endforeach()

# The programs, each asked something it answers without a display or a sound card.
foreach(check "orvane-analyze;--version;0;orvane-analyze (Orvane) 1"
              "orvane-synth;--version;0;orvane-synth (Orvane) 1"
              "orvane-collect;--version;0;orvane-collect (Orvane) 1"
              "orvane;--version;0;orvane (Orvane) 1"
              "orvane;--no-such-option;2;unrecognized option '--no-such-option'")
  list(GET check 0 program)
  list(GET check 1 argument)
  list(GET check 2 expected_status)
  list(GET check 3 expected_text)
  if(NOT EXISTS "${bin}/${program}")
    fail("${BINDIR}/${program} is not installed")
    continue()
  endif()
  execute_process(COMMAND "${bin}/${program}" "${argument}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "${expected_text}" at)
  if(NOT status EQUAL expected_status OR at EQUAL -1)
    fail("${BINDIR}/${program} ${argument} gave ${status} and '${output}', not ${expected_status} and '${expected_text}...'")
  endif()
endforeach()

# The data files the programs were built to read, moved to the test prefix.
foreach(check "orvane;/Sounders.txt;/help/index.html" "orvane-analyze;/Sounders.txt")
  list(POP_FRONT check program)
  if(NOT EXISTS "${bin}/${program}")
    continue()
  endif()
  file(STRINGS "${bin}/${program}" paths REGEX "^/.*/(Sounders\\.txt|help/index\\.html)$")
  foreach(ending IN LISTS check)
    string(REPLACE "." "\\." pattern "${ending}")
    set(found "${paths}")
    list(FILTER found INCLUDE REGEX "${pattern}$")
    if(NOT found)
      fail("${program} holds no path ending in ${ending}")
    endif()
    foreach(path IN LISTS found)
      string(FIND "${path}" "${CONFIGURED_PREFIX}/" at)
      if(NOT at EQUAL 0)
        fail("${program} reads ${path}, outside its prefix ${CONFIGURED_PREFIX}")
        continue()
      endif()
      string(LENGTH "${CONFIGURED_PREFIX}" length)
      string(SUBSTRING "${path}" ${length} -1 relative)
      if(NOT EXISTS "${PREFIX}${relative}")
        fail("${program} reads ${path}, but the install has no ${relative}")
      endif()
    endforeach()
  endforeach()
endforeach()

# The data, the manual pages and the station service (its settings under the prefix, as the
# prefix is not /usr here).
foreach(file "${DATADIR}/orvane/Sounders.txt" "${DATADIR}/orvane/demo.scenario"
             "${DATADIR}/man/man1/orvane.1.gz" "${DATADIR}/man/man1/orvane-analyze.1.gz"
             "${DATADIR}/man/man1/orvane-synth.1.gz" "${DATADIR}/man/man1/orvane-collect.1.gz"
             "${DATADIR}/orvane/schema/orvane-v1.schema.json"
             "${DATADIR}/orvane/network/mosquitto.conf" "${DATADIR}/orvane/network/acl"
             "lib/systemd/system/orvane-station.service"
             "libexec/orvane/orvane-station" "etc/default/orvane-station")
  if(NOT EXISTS "${PREFIX}/${file}")
    fail("${file} is not installed")
  endif()
endforeach()

# Help pages: all of them installed, each listed on the contents page.
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/data/help" "${SOURCE_DIR}/data/help/*")
if(NOT "index.html" IN_LIST sources)
  fail("data/help has no index.html")
endif()
foreach(source IN LISTS sources)
  if(NOT EXISTS "${help}/${source}")
    fail("help/${source} is not installed")
  endif()
endforeach()
file(GLOB_RECURSE pages RELATIVE "${help}" "${help}/*.html")

set(listed "")
foreach(page IN LISTS pages)
  set(file "${help}/${page}")
  get_filename_component(folder "${file}" DIRECTORY)
  file(READ "${file}" text)
  string(TOLOWER "${text}" lower)
  if(lower MATCHES "<script")
    fail("help/${page} holds a script")
  endif()
  string(REGEX MATCHALL "(href|src)[ \t\r\n]*=" attributes "${lower}")
  string(REGEX MATCHALL "<[a-z]+[^>]*[ \t\r\n](href|src)=\"[^\"]*\"" links "${text}")
  list(LENGTH attributes attribute_count)
  list(LENGTH links link_count)
  if(NOT attribute_count EQUAL link_count)
    fail("help/${page}: ${attribute_count} href and src attributes, ${link_count} of them checked (quote them with \" and write no blanks around =)")
  endif()
  foreach(link IN LISTS links)
    string(REGEX MATCH "^<([a-z]+)" tag "${link}")
    set(tag "${CMAKE_MATCH_1}")
    string(REGEX MATCH "(href|src)=\"([^\"]*)\"$" attribute "${link}")
    set(kind "${CMAKE_MATCH_1}")
    set(target "${CMAKE_MATCH_2}")
    if(target MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:" OR target MATCHES "^//")
      # A page may point the reader elsewhere, but loads nothing from anywhere else.
      if(NOT tag STREQUAL "a")
        fail("help/${page} loads ${target}")
      endif()
      continue()
    endif()
    string(FIND "${target}" "#" hash)
    if(hash EQUAL -1)
      set(path "${target}")
      set(anchor "")
    else()
      string(SUBSTRING "${target}" 0 ${hash} path)
      math(EXPR after "${hash} + 1")
      string(SUBSTRING "${target}" ${after} -1 anchor)
    endif()
    if(path STREQUAL "")
      set(resolved "${file}")
    else()
      get_filename_component(resolved "${folder}/${path}" ABSOLUTE)
    endif()
    if(NOT EXISTS "${resolved}" OR IS_DIRECTORY "${resolved}")
      fail("help/${page} links to ${target}, which is not installed")
      continue()
    endif()
    if(NOT anchor STREQUAL "")
      file(READ "${resolved}" target_text)
      string(FIND "${target_text}" "id=\"${anchor}\"" at)
      if(at EQUAL -1)
        fail("help/${page} links to ${target}, which has no id=\"${anchor}\"")
      endif()
    endif()
    if(page STREQUAL "index.html" AND tag STREQUAL "a")
      file(RELATIVE_PATH listed_page "${help}" "${resolved}")
      list(APPEND listed "${listed_page}")
    endif()
  endforeach()
endforeach()
foreach(page IN LISTS pages)
  if(NOT page STREQUAL "index.html" AND NOT page IN_LIST listed)
    fail("help/index.html does not list ${page}")
  endif()
endforeach()

# The desktop entry: valid, starting the installed program with the installed icon.
set(entry "${data}/applications/orvane.desktop")
set(icons "${data}/icons/hicolor/scalable/apps")
if(NOT EXISTS "${entry}")
  fail("${DATADIR}/applications/orvane.desktop is not installed")
else()
  find_program(VALIDATOR desktop-file-validate)
  if(NOT VALIDATOR)
    fail("desktop-file-validate not found (Debian package desktop-file-utils; scripts/bootstrap installs it)")
  else()
    execute_process(COMMAND "${VALIDATOR}" "${entry}"
      RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    # Hints are suggestions; errors and warnings are faults.
    if(NOT status EQUAL 0 OR output MATCHES ": (error|warning): ")
      fail("desktop-file-validate orvane.desktop:\n${output}")
    endif()
  endif()
  file(STRINGS "${entry}" exec REGEX "^Exec=")
  file(STRINGS "${entry}" icon REGEX "^Icon=")
  string(REGEX REPLACE "^Exec=([^ ]*).*" "\\1" program "${exec}")
  string(REGEX REPLACE "^Icon=" "" icon "${icon}")
  if(NOT program STREQUAL "orvane" OR NOT EXISTS "${bin}/${program}")
    fail("orvane.desktop runs '${program}', not the installed ${BINDIR}/orvane")
  endif()
  if(icon STREQUAL "" OR NOT EXISTS "${icons}/${icon}.svg")
    fail("orvane.desktop shows the icon '${icon}', which is not installed in ${icons}")
  endif()
endif()
if(NOT EXISTS "${icons}/orvane.svg")
  fail("${DATADIR}/icons/hicolor/scalable/apps/orvane.svg is not installed")
endif()

if(failures)
  message(FATAL_ERROR "The install in ${PREFIX} is wrong:\n${failures}")
endif()
message(STATUS "Install in ${PREFIX} checked: programs, data paths, help pages and links, desktop entry")
