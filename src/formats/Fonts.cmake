# The style sheet's two embedded faces (Poppins SemiBold and SemiBold Italic,
# open font licence). No font file lives in the repository: the configure step
# takes them from the font package with npm, checks their SHA-256 sums and
# reuses verified files on later configures, so npm is needed only once.
#
# Included from the top-level CMakeLists; also runs as a script, which the
# tests use:  cmake -DKETTLERUN_FONTS_DIR=<folder> -P Fonts.cmake

set(KETTLERUN_FONT_PACKAGE "@expo-google-fonts/poppins@0.4.1")
set(KETTLERUN_FONT_LICENCE "LICENSE_FONT")
# package path, then its SHA-256
set(KETTLERUN_FONT_FILES
    "600SemiBold/Poppins_600SemiBold.ttf"
    "248c0244b350ec68880996aa6be6d7796274b49992d5fcbbefe251906aa4ea36"
    "600SemiBold_Italic/Poppins_600SemiBold_Italic.ttf"
    "74b31cbc29dc90c2d630e77673e7b6f714ff9bb01e5d424670bc61ca85b6093a")

# Sets outVar to the names of the fonts in dir that are missing or whose sum is wrong.
function(kettlerun_fonts_to_fetch dir outVar)
    set(bad "")
    list(LENGTH KETTLERUN_FONT_FILES count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET KETTLERUN_FONT_FILES ${i} packagePath)
        list(GET KETTLERUN_FONT_FILES ${j} expected)
        get_filename_component(name "${packagePath}" NAME)
        set(file "${dir}/${name}")
        if(EXISTS "${file}")
            file(SHA256 "${file}" actual)
            if(NOT actual STREQUAL expected)
                message(STATUS "Font ${file} has a wrong SHA-256; fetching it again")
                list(APPEND bad "${name}")
            endif()
        else()
            list(APPEND bad "${name}")
        endif()
    endforeach()
    set(${outVar} "${bad}" PARENT_SCOPE)
endfunction()

# Makes sure dir holds both verified fonts and the licence text; stops the
# configure with a message naming the file when that cannot be done.
function(kettlerun_fetch_fonts dir)
    file(MAKE_DIRECTORY "${dir}")
    kettlerun_fonts_to_fetch("${dir}" missing)
    if(NOT missing AND EXISTS "${dir}/${KETTLERUN_FONT_LICENCE}")
        return()
    endif()
    if(NOT missing)
        set(missing "${KETTLERUN_FONT_LICENCE}")
    endif()
    string(REPLACE ";" ", " missingText "${missing}")

    find_program(KETTLERUN_NPM npm)
    if(NOT KETTLERUN_NPM)
        message(FATAL_ERROR "Cannot fetch ${missingText}: npm was not found. "
            "Install Node.js with npm (or Debian's npm) and configure again.")
    endif()

    # npm's cache and the package stay in the build tree.
    set(work "${dir}/npm")
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}")
    execute_process(
        COMMAND "${KETTLERUN_NPM}" pack "${KETTLERUN_FONT_PACKAGE}" --cache "${work}/cache"
            --ignore-scripts --silent
        WORKING_DIRECTORY "${work}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE packOutput
        ERROR_VARIABLE packError)
    file(GLOB archive "${work}/*.tgz")
    list(LENGTH archive archiveCount)
    if(NOT result EQUAL 0 OR NOT archiveCount EQUAL 1)
        message(FATAL_ERROR "Cannot fetch ${missingText}: npm pack ${KETTLERUN_FONT_PACKAGE} failed "
            "(${result}): ${packError}")
    endif()

    set(patterns "package/${KETTLERUN_FONT_LICENCE}")
    list(LENGTH KETTLERUN_FONT_FILES count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
        list(GET KETTLERUN_FONT_FILES ${i} packagePath)
        list(APPEND patterns "package/${packagePath}")
    endforeach()
    file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${work}/extract" PATTERNS ${patterns})

    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET KETTLERUN_FONT_FILES ${i} packagePath)
        list(GET KETTLERUN_FONT_FILES ${j} expected)
        get_filename_component(name "${packagePath}" NAME)
        set(extracted "${work}/extract/package/${packagePath}")
        if(NOT EXISTS "${extracted}")
            message(FATAL_ERROR "Cannot fetch ${name}: the package ${KETTLERUN_FONT_PACKAGE} does not hold it")
        endif()
        file(SHA256 "${extracted}" actual)
        if(NOT actual STREQUAL expected)
            message(FATAL_ERROR "Cannot fetch ${name}: its SHA-256 is ${actual}, expected ${expected}")
        endif()
        file(COPY "${extracted}" DESTINATION "${dir}")
    endforeach()
    if(NOT EXISTS "${work}/extract/package/${KETTLERUN_FONT_LICENCE}")
        message(FATAL_ERROR "Cannot fetch ${KETTLERUN_FONT_LICENCE}: the package ${KETTLERUN_FONT_PACKAGE} does not hold it")
    endif()
    file(COPY "${work}/extract/package/${KETTLERUN_FONT_LICENCE}" DESTINATION "${dir}")
    file(REMOVE_RECURSE "${work}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    if(NOT KETTLERUN_FONTS_DIR)
        message(FATAL_ERROR "Give the font folder with -DKETTLERUN_FONTS_DIR=<folder>")
    endif()
    kettlerun_fetch_fonts("${KETTLERUN_FONTS_DIR}")
    return()
endif()

set(KETTLERUN_FONTS_DIR "${CMAKE_BINARY_DIR}/fonts")
kettlerun_fetch_fonts("${KETTLERUN_FONTS_DIR}")

juce_add_binary_data(KettlerunFonts
    HEADER_NAME KettlerunFonts.h
    NAMESPACE KettlerunFonts
    SOURCES
        "${KETTLERUN_FONTS_DIR}/Poppins_600SemiBold.ttf"
        "${KETTLERUN_FONTS_DIR}/Poppins_600SemiBold_Italic.ttf")
set_target_properties(KettlerunFonts PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Linked by whatever links the shared code, without its usage requirements:
# its include folder would change every other object's command line.
set_property(TARGET Kettlerun APPEND PROPERTY INTERFACE_LINK_LIBRARIES "$<LINK_ONLY:KettlerunFonts>")
# Only the typeface holder reads the generated header; giving it to that one
# source keeps every other object's command line as it was.
set_source_files_properties("${PROJECT_SOURCE_DIR}/src/ui/look/StyleSheet.cpp" PROPERTIES
    INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:KettlerunFonts,INTERFACE_INCLUDE_DIRECTORIES>")
add_dependencies(KettlerunObjects KettlerunFonts)

# The fonts' licence goes with every shipped binary.
add_custom_command(TARGET Kettlerun_VST3 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:Kettlerun_VST3>/../Resources"
    COMMAND ${CMAKE_COMMAND} -E copy "${KETTLERUN_FONTS_DIR}/${KETTLERUN_FONT_LICENCE}"
        "$<TARGET_FILE_DIR:Kettlerun_VST3>/../Resources/${KETTLERUN_FONT_LICENCE}"
    VERBATIM)
add_custom_command(TARGET Kettlerun_Standalone POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy "${KETTLERUN_FONTS_DIR}/${KETTLERUN_FONT_LICENCE}"
        "$<TARGET_FILE_DIR:Kettlerun_Standalone>/${KETTLERUN_FONT_LICENCE}"
    VERBATIM)
