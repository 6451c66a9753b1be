# Run by `cmake --install` before anything is installed: writes the desktop
# entry with the full path of the installed program, which only the install
# knows (its --prefix). Given QUILLORA_DESKTOP_ENTRY_IN, QUILLORA_DESKTOP_ENTRY
# and QUILLORA_BINDIR.
if(IS_ABSOLUTE "${QUILLORA_BINDIR}")
  set(program "${QUILLORA_BINDIR}/quillora")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${QUILLORA_BINDIR}/quillora")
endif()
# An entry's values may hold no control character: a line break in the path
# would end Exec there and start a line of the path's choosing. Such a path is
# refused rather than escaped: the format has escapes for line breaks and tabs
# only.
foreach(code RANGE 1 127)
  if(code GREATER 31 AND code LESS 127)
    continue()
  endif()
  string(ASCII ${code} character)
  string(FIND "${program}" "${character}" at)
  if(at GREATER_EQUAL 0)
    math(EXPR hex "${code}" OUTPUT_FORMAT HEXADECIMAL)
    message(FATAL_ERROR
      "Quillora cannot be installed there: the program's path would hold the control character ${hex}, "
      "which its desktop entry cannot carry (a line break there would start a line of its own). "
      "Choose a --prefix without control characters.")
  endif()
endforeach()
# Exec's quoting: inside the double quotes \ " ` and $ take a backslash; then
# the entry's string escape doubles every backslash, and % is written %%.
string(REPLACE "\\" "\\\\" program "${program}")
string(REGEX REPLACE "([\"`$])" "\\\\\\1" program "${program}")
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "%" "%%" program "${program}")
set(QUILLORA_EXEC "\"${program}\"")
configure_file("${QUILLORA_DESKTOP_ENTRY_IN}" "${QUILLORA_DESKTOP_ENTRY}" @ONLY)
