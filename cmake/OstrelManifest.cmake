# The application manifest (shell/manifest.json) and what the build makes of
# it: the boot page files as served, the C++ source of ostrel::app_manifest(),
# the desktop entry, the AppStream metainfo and the macOS Info.plist.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(OSTREL_MANIFEST_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/gen_manifest.py)

# ostrel_generate_manifest(<out_sources_var> [MANIFEST <file>] [BOOTSTRAP <folder>]
#                          [BRIDGE_SCRIPT <file>])
#
# Sets <out_sources_var> to the generated C++ source(s) to add to the shell
# library: the manifest, the shell-kind header (in the folder named by the
# global property OSTREL_GENERATED_INCLUDE_DIR, as "ostrel/shell_kind.hpp")
# and, with BRIDGE_SCRIPT, the compiled-in bridge script (with the platform's
# command entry name written in). MANIFEST defaults to manifest.json in the calling folder, BOOTSTRAP
# to the manifest's own frontend folder. The product origin comes from
# OSTREL_PRODUCT_ORIGIN. The paths of the generated files are set in the
# caller's scope and as global properties of the same names:
#   OSTREL_BOOTSTRAP_OUT   the processed boot page folder
#   OSTREL_DESKTOP_FILE    <bundle id>.desktop
#   OSTREL_SERVICE_TEMPLATE  <bundle id>.service.in, the session bus's service
#                          file before the install folder is filled in
#   OSTREL_METAINFO_FILE   <bundle id>.metainfo.xml
#   OSTREL_INFO_PLIST      Info.plist for the macOS bundle
#   OSTREL_EXECUTABLE, OSTREL_BUNDLE_ID, OSTREL_VERSION, OSTREL_PACKAGE_NAME,
#   OSTREL_DESCRIPTION, OSTREL_AUTHORS, OSTREL_ICONS_DIR   values read from the manifest
# and install rules are added for the desktop entry and the metainfo. The
# target ostrel_manifest makes the generated sources, for targets of other
# folders that include the shell-kind header.
function(ostrel_generate_manifest out_var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MANIFEST;BOOTSTRAP;BRIDGE_SCRIPT" "")
  if(NOT arg_MANIFEST)
    set(arg_MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/manifest.json)
  endif()
  if(NOT Python3_EXECUTABLE)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
  endif()
  get_filename_component(shell_dir ${arg_MANIFEST} DIRECTORY)

  # The output names come from the manifest, so changing it reconfigures.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_MANIFEST})
  file(READ ${arg_MANIFEST} json)
  string(JSON executable GET "${json}" identity executable)
  string(JSON bundle_id GET "${json}" identity bundle_id)
  string(JSON version GET "${json}" identity version)
  string(JSON package_name GET "${json}" package package_name)
  string(JSON description GET "${json}" package description)
  string(JSON authors GET "${json}" package authors)
  string(JSON window_icon GET "${json}" packaging default_window_icon)
  if(NOT arg_BOOTSTRAP)
    string(JSON frontend GET "${json}" packaging frontend)
    get_filename_component(arg_BOOTSTRAP ${shell_dir}/${frontend} ABSOLUTE)
  endif()

  set(bootstrap_out ${CMAKE_BINARY_DIR}/bootstrap)
  set(out ${CMAKE_BINARY_DIR}/manifest)
  set(sources ${out}/app_manifest.cpp ${out}/ostrel/shell_kind.hpp)
  set(bridge_arguments "")
  if(arg_BRIDGE_SCRIPT)
    list(APPEND sources ${out}/bridge_script.cpp)
    # The platform's command entry name, from its interface (platform/).
    get_property(command_entry GLOBAL PROPERTY OSTREL_COMMAND_ENTRY_NAME)
    set(bridge_arguments --bridge-script ${arg_BRIDGE_SCRIPT} --command-entry ${command_entry})
  endif()
  set(desktop ${out}/${bundle_id}.desktop)
  set(service ${out}/${bundle_id}.service.in)
  set(metainfo ${out}/${bundle_id}.metainfo.xml)
  set(plist ${out}/Info.plist)
  set(packaged_in "")
  set(packaged_out "")
  string(JSON count LENGTH "${json}" packaging files)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" packaging files ${i})
    list(APPEND packaged_in ${arg_BOOTSTRAP}/${name})
    list(APPEND packaged_out ${bootstrap_out}/${name})
  endforeach()

  # A file that changes only with the origin, so every generator reruns when
  # the origin setting changes, not only those that track command lines.
  set(origin_stamp ${out}/product_origin.txt)
  file(CONFIGURE OUTPUT ${origin_stamp} CONTENT "${OSTREL_PRODUCT_ORIGIN}\n")

  add_custom_command(
    OUTPUT ${sources} ${desktop} ${service} ${metainfo} ${plist} ${packaged_out}
    COMMAND ${Python3_EXECUTABLE} ${OSTREL_MANIFEST_GENERATOR}
            --manifest ${arg_MANIFEST}
            --product-origin ${OSTREL_PRODUCT_ORIGIN}
            --bootstrap ${arg_BOOTSTRAP}
            --bootstrap-out ${bootstrap_out}
            --out ${out} ${bridge_arguments}
    DEPENDS ${OSTREL_MANIFEST_GENERATOR} ${arg_MANIFEST} ${packaged_in} ${shell_dir}/${window_icon}
            ${origin_stamp} ${arg_BRIDGE_SCRIPT}
    COMMENT "Generating the application manifest for ${OSTREL_PRODUCT_ORIGIN}"
    VERBATIM)
  # For targets of other folders that compile against the generated headers.
  add_custom_target(ostrel_manifest DEPENDS ${sources})

  install(FILES ${desktop} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  foreach(pair
      "OSTREL_BOOTSTRAP_OUT;${bootstrap_out}" "OSTREL_DESKTOP_FILE;${desktop}"
      "OSTREL_SERVICE_TEMPLATE;${service}"
      "OSTREL_METAINFO_FILE;${metainfo}" "OSTREL_INFO_PLIST;${plist}"
      "OSTREL_EXECUTABLE;${executable}" "OSTREL_BUNDLE_ID;${bundle_id}"
      "OSTREL_VERSION;${version}" "OSTREL_PACKAGE_NAME;${package_name}"
      "OSTREL_DESCRIPTION;${description}" "OSTREL_AUTHORS;${authors}"
      "OSTREL_ICONS_DIR;${shell_dir}/icons" "OSTREL_GENERATED_INCLUDE_DIR;${out}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    set(${name} ${value} PARENT_SCOPE)
    set_property(GLOBAL PROPERTY ${name} ${value})
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
