# Run by `cmake --install`: writes the input method's component file with the
# installed program's full path and installs it where the daemon reads it.
# IBus reads its own folder (/usr/share/ibus/component) by itself; for a
# prefix in the user's home the session's environment names the user's
# folder too (systemd's environment.d, read at login), so the daemon the
# desktop starts finds it without root. Given QUILLORA_WRITER (the tool),
# QUILLORA_OUT (a folder of the build), QUILLORA_BINDIR, QUILLORA_DATADIR and
# QUILLORA_VERSION.
foreach(var BINDIR DATADIR)
  if(IS_ABSOLUTE "${QUILLORA_${var}}")
    set(${var} "${QUILLORA_${var}}")
  else()
    set(${var} "${CMAKE_INSTALL_PREFIX}/${QUILLORA_${var}}")
  endif()
endforeach()
set(folder "${DATADIR}/ibus/component")
file(MAKE_DIRECTORY "${QUILLORA_OUT}")
execute_process(COMMAND "${QUILLORA_WRITER}" component "${BINDIR}/quillora" "${QUILLORA_VERSION}"
                        "${QUILLORA_OUT}/quillora.xml" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot write the input method's component file")
endif()
file(INSTALL "${QUILLORA_OUT}/quillora.xml" DESTINATION "${folder}")

file(REAL_PATH "${folder}" real_folder)
file(REAL_PATH "/usr/share/ibus/component" system_folder)
if(real_folder STREQUAL system_folder)
  return()
endif()
set(home "$ENV{HOME}")
string(LENGTH "${home}/" length)
string(SUBSTRING "${CMAKE_INSTALL_PREFIX}/" 0 ${length} prefix_start)
if(home AND prefix_start STREQUAL "${home}/")
  if(DEFINED ENV{XDG_CONFIG_HOME} AND NOT "$ENV{XDG_CONFIG_HOME}" STREQUAL "")
    set(environment "$ENV{XDG_CONFIG_HOME}/environment.d")
  else()
    set(environment "${home}/.config/environment.d")
  endif()
  execute_process(COMMAND "${QUILLORA_WRITER}" environment "${folder}" "${QUILLORA_OUT}/60-quillora-ibus.conf"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot write the session's environment for the input method")
  endif()
  file(INSTALL "${QUILLORA_OUT}/60-quillora-ibus.conf" DESTINATION "${environment}")
  message(STATUS "The input method reads ${folder} from your next login: log out and in once, then add "
                 "Quillora in Settings > Keyboard > Input Sources")
else()
  message(STATUS "The input method reads its components from /usr/share/ibus/component only: install with "
                 "--prefix /usr, or into your home folder, for the desktop to list Quillora as an input source")
endif()
