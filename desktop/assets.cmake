# The program's embedded files as Qt resources: eight fonts and four images.
# Bytes are stored uncompressed so that they can be handed out without copying.

# Vazirmatn comes from its npm package; scripts/install-deps records where it lies.
if(DEFINED ENV{TELVO_DEPS_CACHE})
  set(_telvo_deps_cache "$ENV{TELVO_DEPS_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_telvo_deps_cache "$ENV{XDG_CACHE_HOME}/telvo-deps")
else()
  set(_telvo_deps_cache "$ENV{HOME}/.cache/telvo-deps")
endif()
set(TELVO_VAZIRMATN_DIR "" CACHE PATH "Folder of the vazirmatn npm package (empty: read from install-deps' record)")
set(_vazir_dir "${TELVO_VAZIRMATN_DIR}")
if(_vazir_dir STREQUAL "" AND EXISTS "${_telvo_deps_cache}/vazirmatn.path")
  file(STRINGS "${_telvo_deps_cache}/vazirmatn.path" _vazir_dir LIMIT_COUNT 1)
endif()
if(NOT EXISTS "${_vazir_dir}/fonts/ttf/Vazirmatn-Regular.ttf")
  message(FATAL_ERROR "Vazirmatn fonts not found (looked in '${_vazir_dir}'); run scripts/install-deps")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_telvo_deps_cache}/vazirmatn.path")

# Inter's static faces come from Debian's fonts-inter.
execute_process(COMMAND dpkg -L fonts-inter OUTPUT_VARIABLE _inter_files ERROR_QUIET)
string(REPLACE "\n" ";" _inter_files "${_inter_files}")

set(_telvo_font_faces Regular Medium SemiBold Bold)
set(_telvo_resource_files "")
foreach(face IN LISTS _telvo_font_faces)
  set(_src "${_vazir_dir}/fonts/ttf/Vazirmatn-${face}.ttf")
  set_source_files_properties("${_src}" PROPERTIES QT_RESOURCE_ALIAS "fonts/Vazirmatn-${face}.ttf")
  list(APPEND _telvo_resource_files "${_src}")
endforeach()
foreach(face IN LISTS _telvo_font_faces)
  set(_src "")
  foreach(f IN LISTS _inter_files)
    if(f MATCHES "/Inter-${face}\\.otf$")
      set(_src "${f}")
    endif()
  endforeach()
  if(_src STREQUAL "" OR NOT EXISTS "${_src}")
    message(FATAL_ERROR "Inter-${face}.otf not found; install fonts-inter (scripts/install-deps)")
  endif()
  set_source_files_properties("${_src}" PROPERTIES QT_RESOURCE_ALIAS "fonts/Inter-${face}.otf")
  list(APPEND _telvo_resource_files "${_src}")
endforeach()

# The logo's PNGs and the mascot are rendered from our SVGs at build time.
add_executable(telvo_svg_to_png "${CMAKE_CURRENT_SOURCE_DIR}/tools/svg_to_png.cpp")
target_link_libraries(telvo_svg_to_png PRIVATE Qt6::Gui Qt6::Svg)
set(_assets "${PROJECT_SOURCE_DIR}/assets")
set(_gen "${CMAKE_CURRENT_BINARY_DIR}/generated_assets")
set(_png_jobs
  "telvo-logo.svg|telvo-logo-128.png|128"
  "telvo-logo.svg|telvo-logo-64.png|64"
  "zupo-celebrate.svg|zupo-celebrate.png|128")
foreach(job IN LISTS _png_jobs)
  string(REPLACE "|" ";" job "${job}")
  list(GET job 0 _svg)
  list(GET job 1 _png)
  list(GET job 2 _size)
  add_custom_command(OUTPUT "${_gen}/${_png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_gen}"
    COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
            "$<TARGET_FILE:telvo_svg_to_png>" "${_assets}/${_svg}" "${_gen}/${_png}" ${_size}
    DEPENDS telvo_svg_to_png "${_assets}/${_svg}"
    COMMENT "Rendering ${_png}" VERBATIM)
  set_source_files_properties("${_gen}/${_png}" PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS "icons/${_png}")
  list(APPEND _telvo_resource_files "${_gen}/${_png}")
endforeach()
set_source_files_properties("${_assets}/telvo-logo.svg" PROPERTIES QT_RESOURCE_ALIAS "icons/telvo-logo.svg")
list(APPEND _telvo_resource_files "${_assets}/telvo-logo.svg")

qt_add_resources(telvo_desktop telvo_embedded_assets PREFIX "/" OPTIONS --no-compress
  FILES ${_telvo_resource_files})
