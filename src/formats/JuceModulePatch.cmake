# Compiles a JUCE module from a tree of links to the system's module in which
# one file is a mended copy, written here from the system's file, so a fresh
# machine needs nothing else.
#
#   kettlerun_patch_juce_module(<module> <file in the module> <what it mends>
#       ROOT <folder in the build tree> [REQUIRED]
#       [TARGET <target listing the module's sources> UNIT <the file it compiles>]
#       [FOLDERS <folder in the module> ...]
#       EDITS <variable holding lines> <variable holding their mend> ...)
#
# Each edit's lines must occur exactly once in the file (the texts live in
# variables: C++ holds semicolons). When one is missing, a REQUIRED mend stops
# the configure step; any other leaves the module as it is. A module is
# compiled from <module>.cpp by the target of its name unless TARGET and UNIT
# say otherwise (the plug-in client's wrappers). A folder whose files reach the
# mended file through ".." is listed in FOLDERS: the tree then holds it as a
# folder of links, so that ".." leads back into the tree.
function(kettlerun_patch_juce_module module file what)
    cmake_parse_arguments(PARSE_ARGV 3 patch "REQUIRED" "ROOT;TARGET;UNIT" "EDITS;FOLDERS")

    if(NOT patch_TARGET)
        set(patch_TARGET ${module})
    endif()

    if(NOT patch_UNIT)
        set(patch_UNIT "${module}.cpp")
    endif()

    set(module_dir "${JUCE_MODULES_DIR}/${module}")
    set(source "${module_dir}/${file}")
    set(unity "${module_dir}/${patch_UNIT}")
    set(copy "${CMAKE_CURRENT_BINARY_DIR}/${patch_ROOT}/${module}")
    set(copy_unity "${copy}/${patch_UNIT}")
    get_target_property(sources ${patch_TARGET} INTERFACE_SOURCES)

    # Platforms that compile the module from another unit are left alone. A
    # module already compiled from this tree (another of its files mended, with
    # the same ROOT) takes a further mended file.
    if(NOT sources OR (NOT "${unity}" IN_LIST sources AND NOT "${copy_unity}" IN_LIST sources))
        message(STATUS "${module}: ${file} left as it is (${patch_UNIT} not compiled here)")
        return()
    endif()

    if(EXISTS "${source}")
        file(READ "${source}" text)
    else()
        set(text "")
    endif()

    list(LENGTH patch_EDITS count)
    math(EXPR last "${count} - 1")
    set(missing "")

    foreach(index RANGE 0 ${last} 2)
        math(EXPR mend_index "${index} + 1")
        list(GET patch_EDITS ${index} lines_var)
        list(GET patch_EDITS ${mend_index} mend_var)
        string(FIND "${text}" "${${lines_var}}" first)
        string(FIND "${text}" "${${lines_var}}" final REVERSE)

        if(first EQUAL -1 OR NOT first EQUAL final)
            list(APPEND missing "${lines_var}")
        else()
            string(REPLACE "${${lines_var}}" "${${mend_var}}" text "${text}")
        endif()
    endforeach()

    if(missing)
        if(patch_REQUIRED)
            message(FATAL_ERROR "${module}: the lines ${missing} are not found once in ${source}; "
                                "this JUCE needs its mend (${what}) looked at again")
        endif()

        message(STATUS "${module}: ${file} left as it is (lines not found)")
        return()
    endif()

    # Links to everything but the mended file and the folders leading to it,
    # so the module's relative includes stay inside the tree.
    get_filename_component(file_dir "${file}" DIRECTORY)
    get_filename_component(file_name "${file}" NAME)
    set(level "")

    if(file_dir)
        string(REPLACE "/" ";" steps "${file_dir}")
    else()
        set(steps "")
    endif()

    foreach(next IN LISTS steps file_name)
        _kettlerun_link_juce_tree_level("${module_dir}" "${copy}" "${level}" "${next}")
        set(level "${level}${next}/")
    endforeach()

    foreach(folder IN LISTS patch_FOLDERS)
        string(REPLACE "/" ";" folder_steps "${folder}")
        set(level "")

        foreach(next IN LISTS folder_steps)
            _kettlerun_link_juce_tree_level("${module_dir}" "${copy}" "${level}" "${next}")
            set(level "${level}${next}/")
        endforeach()

        _kettlerun_link_juce_tree_level("${module_dir}" "${copy}" "${level}" "")
    endforeach()

    file(WRITE "${copy}/${file}.tmp" "${text}")
    configure_file("${copy}/${file}.tmp" "${copy}/${file}" COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")

    list(FIND sources "${unity}" index)

    if(NOT index EQUAL -1)
        list(REMOVE_AT sources ${index})
        list(INSERT sources ${index} "${copy_unity}")
        set_target_properties(${patch_TARGET} PROPERTIES INTERFACE_SOURCES "${sources}")
    endif()
    message(STATUS "${module}: ${what} (patched ${file})")
endfunction()

# Makes <level> of the tree a folder of its own whose entries link to the
# module's, all but <own> (a folder or file of the tree's own; none when empty).
function(_kettlerun_link_juce_tree_level module_dir copy level own)
    # A link left where this tree needs its own folder or file would have the
    # copy written through it into the system's module.
    if(NOT own STREQUAL "" AND IS_SYMLINK "${copy}/${level}${own}")
        file(REMOVE "${copy}/${level}${own}")
    endif()

    file(MAKE_DIRECTORY "${copy}/${level}")
    file(GLOB entries RELATIVE "${module_dir}/${level}" "${module_dir}/${level}*")

    if(NOT own STREQUAL "")
        list(REMOVE_ITEM entries "${own}")
    endif()

    foreach(entry IN LISTS entries)
        if(NOT EXISTS "${copy}/${level}${entry}")
            file(CREATE_LINK "${module_dir}/${level}${entry}" "${copy}/${level}${entry}" SYMBOLIC)
        endif()
    endforeach()
endfunction()
