# One build of JUCE's modules, shared by every target. JUCE's module targets add their .cpp files to
# each target that links them, which would compile a module again for every library and test; here
# their sources are compiled once into two libraries, and the module targets keep only what they
# carry besides (headers, definitions, system libraries).
#
#   caldrith_juce_base  core, audio basics and formats, dsp: all the sound engine needs
#   caldrith_juce_gui   events, data structures, graphics, GUI, devices, processors, audio utils

function(_caldrith_take_module_sources library)
  foreach(module IN LISTS ARGN)
    get_target_property(sources ${module} INTERFACE_SOURCES)
    if(NOT sources)
      message(FATAL_ERROR "JUCE module ${module} has no sources left; is it listed twice?")
    endif()
    target_sources(${library} PRIVATE ${sources})
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
  endforeach()
  # JUCE's own code is not ours to fix: no warnings. Same visibility as the plug-in's shared code.
  set_target_properties(${library} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)
endfunction()

add_library(caldrith_juce_base STATIC)
_caldrith_take_module_sources(caldrith_juce_base juce_core juce_audio_basics juce_audio_formats juce_dsp)
target_link_libraries(caldrith_juce_base PUBLIC
  juce::juce_dsp
  juce::juce_recommended_config_flags
  PkgConfig::CODECS)
# Settings that change JUCE's headers: every translation unit must see the same ones.
target_compile_definitions(caldrith_juce_base PUBLIC
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
  # The host tests load the built bundles through JUCE's own hosting. Enabling it here costs one bigger
  # juce_audio_processors object instead of a second build of all JUCE modules for the tests.
  JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_LV2=1)

add_library(caldrith_juce_gui STATIC)
_caldrith_take_module_sources(caldrith_juce_gui
  juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
  juce_audio_devices juce_audio_processors juce_audio_utils)
# Debian builds juce_graphics against the system PNG and JPEG libraries.
target_link_libraries(caldrith_juce_gui PUBLIC caldrith_juce_base juce::juce_audio_utils juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
# The GUI and device code names the app after the plug-in (accessibility, JACK client) and, built for a
# standalone app, shows no splash window: as when these modules were part of the plug-in's shared code.
target_compile_definitions(caldrith_juce_gui PRIVATE
  JucePlugin_Name="${CALDRITH_PLUGIN_NAME}"
  JucePlugin_Build_Standalone=1)

# Our libraries: warnings on, and no multiply-add contraction, since the vector paths chosen at run
# time must round exactly alike.
function(caldrith_add_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LINK})
  target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)
endfunction()
