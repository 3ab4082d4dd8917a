# Install-time half of the menu entry (see CMakeLists.txt): fills in the program's path
# under the prefix being installed to, quoted as desktop entries want it.
set(program "${CMAKE_INSTALL_PREFIX}/${OSTINEL_BINDIR}/ostinel")
# Inside a quoted argument \ " ` $ take a backslash; then the value's own escaping doubles
# every backslash.
string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" quoted "${program}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
set(OSTINEL_DESKTOP_EXEC "\"${quoted}\"")
string(REPLACE "\\" "\\\\" OSTINEL_DESKTOP_TRY_EXEC "${program}")
# Staged per destination, so that installs to two prefixes at once do not mix their entries.
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
get_filename_component(name "${OSTINEL_DESKTOP_TEMPLATE}" NAME_WLE)
set(staged "${OSTINEL_DESKTOP_STAGING}/${destination}/${name}")
configure_file("${OSTINEL_DESKTOP_TEMPLATE}" "${staged}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${OSTINEL_APPLICATIONS_DIR}" TYPE FILE FILES "${staged}")
