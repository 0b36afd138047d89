# Window layouts (form resources): every <folder>/forms/*.json of a library folder is compiled
# into a GResource bundle under "/vx/forms/<file>.json" and linked into that folder's library. The resource path
# does not name the folder, so a window keeps its path when its module moves; file names of
# layouts are unique across the tree.
# vx_module() calls vx_module_forms() for every folder, so a folder only has to drop its JSON
# files into forms/ (and re-run cmake configure).
#
# The bundle registers itself from a constructor in its object file; since the libraries are
# static archives, the consumers are told to pull that object in (-u <getter symbol>).
function(vx_module_forms target dir)
    file(GLOB jsons CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/forms/*.json)
    if(NOT jsons)
        return()
    endif()
    string(MAKE_C_IDENTIFIER "vx_forms_${dir}" cname)
    set(outdir ${CMAKE_CURRENT_BINARY_DIR}/forms_${cname})
    set(xml ${outdir}/forms.gresource.xml)
    set(content "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
    string(APPEND content "  <gresource prefix=\"/vx/forms\">\n")
    foreach(j ${jsons})
        get_filename_component(base ${j} NAME)
        string(APPEND content "    <file alias=\"${base}\">${j}</file>\n")
    endforeach()
    string(APPEND content "  </gresource>\n</gresources>\n")
    file(MAKE_DIRECTORY ${outdir})
    file(CONFIGURE OUTPUT ${xml} CONTENT "${content}")
    set(src ${outdir}/${cname}.c)
    add_custom_command(
        OUTPUT ${src}
        COMMAND ${GLIB_COMPILE_RESOURCES} --target=${src} --generate-source --c-name ${cname}
                ${xml}
        DEPENDS ${xml} ${jsons}
        COMMENT "Compiling the form resources of ${dir}")
    target_sources(${target} PRIVATE ${src})
    set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-w")
    target_link_libraries(${target} PUBLIC PkgConfig::GLIB)
    target_link_options(${target} INTERFACE "LINKER:--undefined=${cname}_get_resource")
endfunction()
