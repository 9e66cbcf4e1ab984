# panel_version_info(<out-var> FILENAME <file> DESCRIPTION <text> [TYPE DLL|APP])
#
# The text of a Windows VERSIONINFO resource for one of our binaries: what a
# user sees under Properties > Details. Every binary carries the one version
# read from the file VERSION (PANEL_VERSION) and the copyright line
# PANEL_COPYRIGHT, both set in the top-level CMakeLists.txt.
function(panel_version_info out)
  cmake_parse_arguments(ARG "" "FILENAME;DESCRIPTION;TYPE" "" ${ARGN})
  if(NOT ARG_TYPE)
    set(ARG_TYPE DLL)
  endif()
  string(REPLACE "." "," commas "${PANEL_VERSION}")
  get_filename_component(internal "${ARG_FILENAME}" NAME_WE)
  set(text
    "1 VERSIONINFO\nFILEVERSION ${commas}\nPRODUCTVERSION ${commas}\nFILEFLAGSMASK 0x3f\n"
    "FILEFLAGS 0\nFILEOS VOS_NT_WINDOWS32\nFILETYPE VFT_${ARG_TYPE}\nFILESUBTYPE 0\nBEGIN\n"
    "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904B0\"\n    BEGIN\n"
    "      VALUE \"FileDescription\", \"${ARG_DESCRIPTION}\\0\"\n"
    "      VALUE \"FileVersion\", \"${PANEL_VERSION}\\0\"\n"
    "      VALUE \"InternalName\", \"${internal}\\0\"\n"
    "      VALUE \"LegalCopyright\", \"${PANEL_COPYRIGHT}\\0\"\n"
    "      VALUE \"OriginalFilename\", \"${ARG_FILENAME}\\0\"\n"
    "      VALUE \"ProductName\", \"${PANEL_PRODUCT}\\0\"\n"
    "      VALUE \"ProductVersion\", \"${PANEL_VERSION}\\0\"\n    END\n  END\n"
    "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n  END\nEND\n")
  string(JOIN "" text ${text})
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
