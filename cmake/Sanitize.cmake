# CALDRITH_SANITIZE=address or thread instruments JUCE's modules, our libraries and everything
# linking them; a race or a use after free inside JUCE's threads is only seen
# when JUCE is instrumented too.
set(CALDRITH_SANITIZE_FLAGS -fsanitize=${CALDRITH_SANITIZE} -fno-omit-frame-pointer -g)
target_compile_options(caldrith_juce_base PUBLIC ${CALDRITH_SANITIZE_FLAGS})
target_link_options(caldrith_juce_base PUBLIC -fsanitize=${CALDRITH_SANITIZE})
# The plug-in modules link the shared code privately, which does not pass link options on; the host tests
# load instrumented modules.
target_link_options(Caldrith PUBLIC -fsanitize=${CALDRITH_SANITIZE})
# JUCE's helper loads the LV2 module to write its Turtle files; a sanitizer runtime cannot be loaded into an
# uninstrumented program afterwards, so the helper links it from the start.
if(TARGET juce_lv2_helper)
  target_link_options(juce_lv2_helper PRIVATE -fsanitize=${CALDRITH_SANITIZE})
endif()
