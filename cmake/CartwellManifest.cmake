# The Windows program manifest (cmake/cartwell.manifest): common controls 6, run as the invoking
# user, DPI-aware. MSVC's linker embeds a listed .manifest itself; MinGW needs it as a resource.
set(CARTWELL_MANIFEST_FILE "${CMAKE_CURRENT_LIST_DIR}/cartwell.manifest")

function(cartwell_add_manifest target)
  if(NOT WIN32)
    return()
  endif()
  if(MSVC)
    target_sources(${target} PRIVATE "${CARTWELL_MANIFEST_FILE}")
    return()
  endif()
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest.rc")
  string(REPLACE "\\" "/" rc_path "${CARTWELL_MANIFEST_FILE}")
  # 1 is CREATEPROCESS_MANIFEST_RESOURCE_ID, 24 is RT_MANIFEST.
  file(CONFIGURE OUTPUT "${generated}" CONTENT "1 24 \"${rc_path}\"\n" @ONLY)
  target_sources(${target} PRIVATE "${generated}")
  set_source_files_properties("${generated}" TARGET_DIRECTORY ${target}
    PROPERTIES OBJECT_DEPENDS "${CARTWELL_MANIFEST_FILE}")
endfunction()
