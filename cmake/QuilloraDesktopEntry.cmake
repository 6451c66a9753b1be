# Run by `cmake --install`: writes the desktop entry with the full path of the
# installed program, which only the install knows (its --prefix). Given
# QUILLORA_DESKTOP_ENTRY_IN, QUILLORA_DESKTOP_ENTRY and QUILLORA_BINDIR.
if(IS_ABSOLUTE "${QUILLORA_BINDIR}")
  set(program "${QUILLORA_BINDIR}/quillora")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${QUILLORA_BINDIR}/quillora")
endif()
# Exec's quoting: inside the double quotes \ " ` and $ take a backslash; then
# the entry's string escape doubles every backslash, and % is written %%.
string(REPLACE "\\" "\\\\" program "${program}")
string(REGEX REPLACE "([\"`$])" "\\\\\\1" program "${program}")
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "%" "%%" program "${program}")
set(QUILLORA_EXEC "\"${program}\"")
configure_file("${QUILLORA_DESKTOP_ENTRY_IN}" "${QUILLORA_DESKTOP_ENTRY}" @ONLY)
