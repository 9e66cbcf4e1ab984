# add_gauge_module(<name> SOURCES <src>... [DESCRIPTION <text>] [BITMAPS <dir>]
#                  [LINK <lib>...] [DIST <dir>])
#
# Builds one gauge module as a shared library named <name>.so / <name>.dll in
# the platform's dist folder. Its bitmaps are the files <id>.bmp in <dir>
# (default: PANEL_BITMAP_DIR/<name>), embedded in the binary: as BITMAP
# resources beside a version resource on Windows, and on Linux as a table the
# host finds through the one extra exported symbol GaugeBitmapResources.
# Only ImportTable and Linkage (and that table on Linux) are exported.
# DESCRIPTION is the version resource's file description: what the module is
# and the names of its gauges.
#
# Module code uses no exceptions (-fno-exceptions): a module built without
# them links none of the C++ library's unwinding, terminate handler and
# demangler, which made up most of a Windows module's code.
# panel_dll_image_base(<target>)
#
# A Windows DLL's preferred load address, from its target name alone. The
# linker's automatic choice hashes the output's full path, so the same DLL
# built in another folder would differ; distinct addresses still spare the
# loader from relocating most modules.
function(panel_dll_image_base target)
  string(SHA256 hash "${target}")
  string(SUBSTRING "${hash}" 0 3 slot)
  math(EXPR base "0x61000000 + 0x${slot} * 0x10000" OUTPUT_FORMAT HEXADECIMAL)
  target_link_options(${target} PRIVATE "-Wl,--image-base,${base}")
endfunction()

function(add_gauge_module name)
  cmake_parse_arguments(ARG "" "BITMAPS;DIST;DESCRIPTION" "SOURCES;LINK;DEFINES" ${ARGN})
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "${name} gauge module")
  endif()
  if(NOT ARG_BITMAPS)
    set(ARG_BITMAPS "${PANEL_BITMAP_DIR}/${name}")
  endif()
  if(NOT ARG_DIST)
    set(ARG_DIST "${PANEL_DIST}")
  endif()
  file(GLOB bitmaps CONFIGURE_DEPENDS "${ARG_BITMAPS}/*.bmp")
  if(NOT bitmaps)
    message(FATAL_ERROR "${name}: no bitmaps in ${ARG_BITMAPS}; draw them first (make art)")
  endif()
  list(SORT bitmaps)

  set(gen "${CMAKE_CURRENT_BINARY_DIR}/${name}_resources")
  if(WIN32)
    set(rc "${gen}.rc")
    set(text "#include <winver.h>\n")
    foreach(bmp IN LISTS bitmaps)
      get_filename_component(id "${bmp}" NAME_WE)
      string(APPEND text "${id} BITMAP \"${bmp}\"\n")
    endforeach()
    panel_version_info(version FILENAME "${name}.dll" DESCRIPTION "${ARG_DESCRIPTION}")
    string(APPEND text "${version}")
    file(CONFIGURE OUTPUT "${rc}" CONTENT "${text}")
    set(resource_source "${rc}")
  else()
    # Each entry points at the DIB that follows the 14-byte file header, the
    # same bytes a Windows BITMAP resource holds.
    set(asm "${gen}.S")
    set(text "\t.section .rodata\n\t.balign 4\n")
    set(table "")
    list(LENGTH bitmaps count)
    foreach(bmp IN LISTS bitmaps)
      get_filename_component(id "${bmp}" NAME_WE)
      string(APPEND text "bitmap_${id}:\n\t.incbin \"${bmp}\", 14\nbitmap_${id}_end:\n\t.balign 4\n")
      string(APPEND table "\t.long ${id}, bitmap_${id}_end - bitmap_${id}, bitmap_${id}\n")
    endforeach()
    string(APPEND text
      "\t.section .data.rel.ro,\"aw\"\n\t.balign 4\n\t.globl GaugeBitmapResources\n"
      "\t.type GaugeBitmapResources, @object\nGaugeBitmapResources:\n\t.long ${count}\n${table}"
      "\t.size GaugeBitmapResources, . - GaugeBitmapResources\n"
      "\t.section .note.GNU-stack,\"\",@progbits\n")
    file(CONFIGURE OUTPUT "${asm}" CONTENT "${text}")
    set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${bitmaps}")
    set(resource_source "${asm}")
  endif()

  add_library(${name} SHARED ${ARG_SOURCES} "${resource_source}")
  set_property(GLOBAL APPEND PROPERTY PANEL_MODULES ${name})
  target_link_libraries(${name} PRIVATE gauge_framework ${ARG_LINK})
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${PANEL_WARNINGS} -fno-exceptions>)
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${ARG_DIST}"
    RUNTIME_OUTPUT_DIRECTORY "${ARG_DIST}")
  if(WIN32)
    target_link_libraries(${name} PRIVATE user32)
    # No unwind tables either: nothing unwinds through module code.
    target_compile_options(${name} PRIVATE -fno-asynchronous-unwind-tables)
    target_link_options(${name} PRIVATE -Wl,--exclude-all-symbols -Wl,--enable-stdcall-fixup)
    panel_dll_image_base(${name})
  else()
    target_link_options(${name} PRIVATE
      "-Wl,--version-script=${PROJECT_SOURCE_DIR}/framework/module_exports.map"
      -Wl,--no-undefined -Wl,-z,noexecstack)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
      "${PROJECT_SOURCE_DIR}/framework/module_exports.map")
  endif()
endfunction()
