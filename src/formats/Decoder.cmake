# "KettlerunDecoder", the program that decodes compressed audio from outside for
# the plug-in (src/core/OutsideAudioDecoder.h): the system's FLAC and Vorbis
# libraries and the framework's MP3 decoder run in it, so that a decoder's fault
# ends that process and not the host. It holds only the framework's audio
# format modules, and its graphics module for the pictures it decodes in its
# picture mode (src/browser/PictureDecoder.h), with the readers mended as the
# plug-in's are.
juce_add_console_app(KettlerunDecoder PRODUCT_NAME "KettlerunDecoder")

target_sources(KettlerunDecoder PRIVATE
    ${PROJECT_SOURCE_DIR}/src/decoder/DecoderMain.cpp
    ${PROJECT_SOURCE_DIR}/src/core/OutsideAudioDecoder.cpp
    ${PROJECT_SOURCE_DIR}/src/core/OutsideFiles.cpp
    ${PROJECT_SOURCE_DIR}/src/browser/PictureDecoder.cpp)
target_include_directories(KettlerunDecoder PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(KettlerunDecoder PRIVATE
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_STANDALONE_APPLICATION=1
    KETTLERUN_PICTURE_MAX_SIDE=${KETTLERUN_PICTURE_MAX_SIDE})
target_link_libraries(KettlerunDecoder PRIVATE
    juce::juce_audio_formats
    juce::juce_graphics
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags
    PkgConfig::FLAC
    PkgConfig::VORBIS)

# The plug-in looks for the program beside its own module: each program or
# module that opens outside audio gets a copy in its folder once it is linked
# (the VST3 bundle's folder of the module included), and is linked again when
# the program changes, so the copy never lags.
function(kettlerun_place_decoder consumer)
    add_dependencies(${consumer} KettlerunDecoder)
    set_property(TARGET ${consumer} APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:KettlerunDecoder>")
    add_custom_command(TARGET ${consumer} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:KettlerunDecoder>" "$<TARGET_FILE_DIR:${consumer}>/"
        VERBATIM)
endfunction()

kettlerun_place_decoder(Kettlerun_VST3)
kettlerun_place_decoder(Kettlerun_Standalone)
