# The gauge SDK's CMake package: find_package(GaugeSDK) gives
# add_gauge_module() (GaugeModule.cmake beside this file) for a 32-bit gauge
# module: the Linux shared object panelhost loads, or with the toolchain file
# cmake/mingw-i686.cmake of the SDK the Windows DLL the simulator loads.
#
# Layout of the unpacked SDK this file finds its parts in:
#   include/framework/   the records, host services and gauge routines
#   src/framework/       the framework's library sources and the export list
#   bin/linux/panelhost  the host (it also converts PNG bitmaps at build time)
#   bin/windows/         panelhost.exe
#   lib/cmake/GaugeSDK/  this package
include_guard(GLOBAL)
get_filename_component(GAUGE_SDK_ROOT "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(NOT CMAKE_CXX_COMPILER_LOADED)
  message(FATAL_ERROR "GaugeSDK: the project needs the CXX language before find_package(GaugeSDK)")
endif()
# The Linux bitmap table is an assembly file.
if(NOT WIN32)
  enable_language(ASM)
endif()

# What the version resource of a Windows module says: the project's.
if(NOT DEFINED PANEL_VERSION)
  set(PANEL_VERSION "${PROJECT_VERSION}")
  if(PANEL_VERSION STREQUAL "")
    set(PANEL_VERSION 1.0.0)
  endif()
endif()
if(NOT DEFINED PANEL_PRODUCT)
  set(PANEL_PRODUCT "${PROJECT_NAME}")
endif()
if(NOT DEFINED PANEL_COPYRIGHT)
  set(PANEL_COPYRIGHT "")
endif()
if(NOT DEFINED PANEL_WARNINGS)
  set(PANEL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
endif()
if(NOT DEFINED PANEL_DIST)
  set(PANEL_DIST "${CMAKE_BINARY_DIR}")
endif()
set(GAUGE_EXPORTS_MAP "${GAUGE_SDK_ROOT}/src/framework/module_exports.map")
if(CMAKE_HOST_WIN32)
  set(GAUGE_BITMAP_TOOL "${GAUGE_SDK_ROOT}/bin/windows/panelhost.exe")
else()
  set(GAUGE_BITMAP_TOOL "${GAUGE_SDK_ROOT}/bin/linux/panelhost")
endif()

# Every module and the framework: C++20, 32-bit x86, SSE2 arithmetic (the
# same doubles on both platforms); a Windows module promises to load on
# Windows XP (NT 5.1) and later.
add_library(gauge_sdk_options INTERFACE)
target_compile_features(gauge_sdk_options INTERFACE cxx_std_20)
target_compile_options(gauge_sdk_options INTERFACE -msse2 -mfpmath=sse)
if(WIN32)
  target_link_options(gauge_sdk_options INTERFACE
    -Wl,--major-os-version,5,--minor-os-version,1
    -Wl,--major-subsystem-version,5,--minor-subsystem-version,1)
else()
  target_compile_options(gauge_sdk_options INTERFACE -m32)
  target_link_options(gauge_sdk_options INTERFACE -m32)
endif()
set(GAUGE_MODULE_OPTIONS gauge_sdk_options)

add_library(gauge_framework STATIC "${GAUGE_SDK_ROOT}/src/framework/module_entry.cpp"
  $<$<NOT:$<BOOL:${WIN32}>>:${GAUGE_SDK_ROOT}/src/framework/wsprintf.cpp>)
target_include_directories(gauge_framework PUBLIC "${GAUGE_SDK_ROOT}/include")
target_link_libraries(gauge_framework PUBLIC gauge_sdk_options)
target_compile_options(gauge_framework PRIVATE -fno-exceptions)
set_target_properties(gauge_framework PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

include("${CMAKE_CURRENT_LIST_DIR}/VersionResource.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/GaugeModule.cmake")
set(GaugeSDK_FOUND TRUE)
