# Plug-in identity and build set-up.  Included from the top-level CMakeLists.

# The widest and tallest picture read from outside; the mended PNG, JPEG and GIF
# readers refuse a larger one before allocating it, in the plug-in and in the
# decoder program alike.
set(KETTLERUN_PICTURE_MAX_SIDE 4096)

juce_add_plugin(Kettlerun
    PRODUCT_NAME "TH Kettlerun"
    COMPANY_NAME "Tarnhollow Software"
    PLUGIN_MANUFACTURER_CODE Tnhw
    PLUGIN_CODE Ktrn
    VERSION 8.3.0
    FORMATS VST3 Standalone
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx
    COPY_PLUGIN_AFTER_BUILD FALSE)

# The VST3 module shows the host its entry points only. Otherwise the weak
# symbols of templates it instantiates around framework types (the vtable of
# the std::thread state running the OpenGL renderer, for one) are exported, and
# a host that exports the same ones from its own copy of the framework has the
# module run the host's copy on the module's objects: the renderer then draws
# through the host's GL function table and the module's stays empty.
set(KETTLERUN_VST3_EXPORTS "${CMAKE_CURRENT_SOURCE_DIR}/src/formats/Vst3Exports.map")
target_link_options(Kettlerun_VST3 PRIVATE "LINKER:--version-script=${KETTLERUN_VST3_EXPORTS}")
set_property(TARGET Kettlerun_VST3 APPEND PROPERTY LINK_DEPENDS "${KETTLERUN_VST3_EXPORTS}")

# The wrapper keeps a thread-local flag that a host's parameter change sets on
# the host's audio thread. In a module the host loads, such storage is made
# with malloc on each thread's first use, so a new audio thread's first
# automated block would allocate. The initial-exec model puts it in the static
# block the loader sets aside at load (one byte here; the module has no other).
target_compile_options(Kettlerun_VST3 PRIVATE -ftls-model=initial-exec)

target_compile_definitions(Kettlerun
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        KETTLERUN_PICTURE_MAX_SIDE=${KETTLERUN_PICTURE_MAX_SIDE})

target_link_libraries(Kettlerun
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_dsp
        juce::juce_gui_extra
        juce::juce_opengl
        juce::juce_cryptography
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        PkgConfig::FLAC
        PkgConfig::VORBIS
        PkgConfig::MPG123
        PkgConfig::CURL
        PkgConfig::SOUNDTOUCH)

# Our own sources, collected by folder so that new files need no CMake edit.
set(KETTLERUN_SOURCE_FOLDERS
    plugin core engine sampler ui/look ui/editor ui/sampler effects/host
    effects/dynamics effects/modulation effects/time web library browser account formats)
set(KETTLERUN_SOURCES "")
foreach(folder IN LISTS KETTLERUN_SOURCE_FOLDERS)
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/src/${folder}/*.cpp")
    list(APPEND KETTLERUN_SOURCES ${folder_sources})
endforeach()
list(REMOVE_DUPLICATES KETTLERUN_SOURCES)

# JUCE's module .cpp files refuse to compile once their headers were included,
# so the precompiled header lives on an object library of our sources only,
# compiled with the shared-code target's include dirs, definitions and options.
add_library(KettlerunObjects OBJECT ${KETTLERUN_SOURCES})
target_include_directories(KettlerunObjects PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/src
    $<TARGET_PROPERTY:Kettlerun,INCLUDE_DIRECTORIES>)
target_compile_definitions(KettlerunObjects PRIVATE
    $<TARGET_PROPERTY:Kettlerun,COMPILE_DEFINITIONS>)
target_compile_options(KettlerunObjects PRIVATE
    $<TARGET_PROPERTY:Kettlerun,COMPILE_OPTIONS>)
set_target_properties(KettlerunObjects PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
target_precompile_headers(KettlerunObjects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/KettlerunPch.h)

# Every unit loads the whole precompiled header (hundreds of MB) and instantiates
# the same framework templates again; compiling the files of one folder as one
# unit pays for that once per folder. Folders keep the units stable when files
# come and go elsewhere. Files of one folder must then not define the same name
# in their anonymous namespaces: a file that does compiles alone (listed after
# ALONE), or the name gets more specific.
option(KETTLERUN_UNITY_BUILD "Compile the system's own sources, tests and benchmarks one folder per unit" ON)
function(kettlerun_compile_in_batches target)
    cmake_parse_arguments(PARSE_ARGV 1 batch "" "" "ALONE")

    if(NOT KETTLERUN_UNITY_BUILD)
        return()
    endif()

    get_target_property(sources ${target} SOURCES)

    foreach(source IN LISTS sources)
        get_filename_component(folder "${source}" DIRECTORY)
        file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${folder}")
        string(MAKE_C_IDENTIFIER "${folder}" group)
        set_source_files_properties(${source} PROPERTIES UNITY_GROUP "${group}")
    endforeach()

    if(batch_ALONE)
        set_source_files_properties(${batch_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()

    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
kettlerun_compile_in_batches(KettlerunObjects ALONE
    src/core/InternalPluginPresetFiles.cpp
    src/core/InternalPluginPresets.cpp
    src/core/InternalPluginSettings.cpp
    src/core/InternalPluginState.cpp
    src/core/MidiMapEntry.cpp
    src/core/ParameterValueObject.cpp
    src/effects/dynamics/filterdesign/Params.cpp
    src/effects/host/PluginEffect.cpp
    src/web/API_AdaptorReports.cpp
    src/engine/KettlerunProcProcess.cpp
    src/engine/MidiClip.cpp
    src/sampler/ADSR_Generator.cpp
    src/ui/editor/QueuedWindowEvents.cpp)
set_source_files_properties(src/ui/editor/QueuedWindowEvents.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON)

target_sources(Kettlerun PRIVATE $<TARGET_OBJECTS:KettlerunObjects>)
target_include_directories(Kettlerun PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)

include(${CMAKE_CURRENT_LIST_DIR}/Vst3ProcessPatch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/JuceModulePatch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Vst3HostPatch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/MessageLockPatch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/PluginDisplayPatch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Vst3PositionPatch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/PngErrorPatch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/JpegReaderPatch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/GifReaderPatch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ThreadLaunchPatch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/AudioReaderPatch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/CompressedReaderPatch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Decoder.cmake)
