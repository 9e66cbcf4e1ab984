# add_gauge_module(<name> SOURCES <src>... [DESCRIPTION <text>] [BITMAPS <dir>]
#                  [BITMAPS_24BIT <id>...] [LINK <lib>...] [DIST <dir>] [DEFINES <def>...])
#
# Builds one gauge module as a shared library named <name>.so / <name>.dll in
# the platform's dist folder (PANEL_DIST). Its bitmaps are the files <id>.bmp
# and <id>.png in <dir> (default: PANEL_BITMAP_DIR/<name>; relative to the
# calling folder), embedded in the binary: as BITMAP resources beside a
# version resource on Windows, and on Linux as a table the host finds through
# the one extra exported symbol GaugeBitmapResources.
# A PNG is converted at build time by `panelhost bitmap` (GAUGE_BITMAP_TOOL)
# into an 8-bit palette bitmap, or 24 bits for the ids in BITMAPS_24BIT; a
# file it cannot take stops the build with a message naming it.
# Only ImportTable and Linkage (and that table on Linux) are exported.
# DESCRIPTION is the version resource's file description: what the module is
# and the names of its gauges.
#
# Module code uses no exceptions (-fno-exceptions): a module built without
# them links none of the C++ library's unwinding, terminate handler and
# demangler, which made up most of a Windows module's code.
#
# The same file serves this tree and the gauge SDK's CMake package. Either
# sets beforehand: PANEL_DIST, PANEL_BITMAP_DIR, PANEL_WARNINGS, the version
# resource's PANEL_VERSION, PANEL_PRODUCT and PANEL_COPYRIGHT, the library
# gauge_framework, GAUGE_EXPORTS_MAP (the Linux version script), and may set
# GAUGE_BITMAP_TOOL (with GAUGE_BITMAP_TOOL_TARGET when the same build makes
# it) and GAUGE_MODULE_OPTIONS (a target of compile and link options every
# module links).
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

# The bitmaps of a module: <dir>/<id>.bmp as they are, <dir>/<id>.png
# converted into <gen>/<id>.bmp at build time. Sets <out> to the .bmp files.
function(gauge_module_bitmaps out name dir gen rgb24)
  file(GLOB bmps CONFIGURE_DEPENDS "${dir}/*.bmp")
  file(GLOB pngs CONFIGURE_DEPENDS "${dir}/*.png")
  set(bitmaps ${bmps})
  if(pngs)
    file(MAKE_DIRECTORY "${gen}")
  endif()
  foreach(png IN LISTS pngs)
    get_filename_component(id "${png}" NAME_WE)
    get_filename_component(file "${png}" NAME)
    if(NOT file MATCHES "^[0-9]+\\.png$")
      message(FATAL_ERROR "${name}: ${png}: a bitmap file is named by its resource id "
        "(4096.png)")
    endif()
    if(EXISTS "${dir}/${id}.bmp")
      message(FATAL_ERROR "${name}: bitmap ${id} is given twice, as ${id}.bmp and ${id}.png")
    endif()
    if(NOT GAUGE_BITMAP_TOOL)
      message(FATAL_ERROR "${name}: ${png}: converting a PNG needs panelhost; set "
        "GAUGE_BITMAP_TOOL to it")
    endif()
    set(depth "")
    if(id IN_LIST rgb24)
      set(depth --24)
    endif()
    set(bmp "${gen}/${id}.bmp")
    add_custom_command(OUTPUT "${bmp}"
      COMMAND "${GAUGE_BITMAP_TOOL}" bitmap "${png}" -o "${bmp}" ${depth}
      DEPENDS "${png}" ${GAUGE_BITMAP_TOOL_TARGET}
      COMMENT "Converting ${name}'s bitmap ${file}" VERBATIM)
    list(APPEND bitmaps "${bmp}")
  endforeach()
  set(${out} ${bitmaps} PARENT_SCOPE)
endfunction()

function(add_gauge_module name)
  cmake_parse_arguments(ARG "" "BITMAPS;DIST;DESCRIPTION" "SOURCES;LINK;DEFINES;BITMAPS_24BIT"
    ${ARGN})
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "${name} gauge module")
  endif()
  if(NOT ARG_BITMAPS)
    set(ARG_BITMAPS "${PANEL_BITMAP_DIR}/${name}")
  endif()
  if(NOT ARG_DIST)
    set(ARG_DIST "${PANEL_DIST}")
  endif()
  get_filename_component(ARG_BITMAPS "${ARG_BITMAPS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(gen "${CMAKE_CURRENT_BINARY_DIR}/${name}_resources")
  gauge_module_bitmaps(bitmaps ${name} "${ARG_BITMAPS}" "${gen}_bitmaps" "${ARG_BITMAPS_24BIT}")
  if(NOT bitmaps)
    message(FATAL_ERROR "${name}: no bitmaps (<id>.bmp or <id>.png) in ${ARG_BITMAPS}")
  endif()
  list(SORT bitmaps)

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
    set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${bitmaps}")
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
  # The converted bitmaps are made before the resources that embed them.
  set(converted ${bitmaps})
  list(FILTER converted INCLUDE REGEX "^${gen}_bitmaps/")
  if(converted)
    add_custom_target(${name}_bitmaps DEPENDS ${converted})
    add_dependencies(${name} ${name}_bitmaps)
  endif()
  set_property(GLOBAL APPEND PROPERTY PANEL_MODULES ${name})
  target_link_libraries(${name} PRIVATE gauge_framework ${GAUGE_MODULE_OPTIONS} ${ARG_LINK})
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
      "-Wl,--version-script=${GAUGE_EXPORTS_MAP}" -Wl,--no-undefined -Wl,-z,noexecstack)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${GAUGE_EXPORTS_MAP}")
  endif()
endfunction()
