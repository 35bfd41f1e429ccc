# JUCE 7.0.5 writes the LV2 choice labels at normalised positions although the ranges are plain; the fix
# tool rewrites dsp.ttl right after juce_lv2_helper has generated it (POST_BUILD steps run in order).
add_executable(caldrith_lv2_ttl_fix ${CMAKE_CURRENT_LIST_DIR}/FixLv2Ttl.cpp)
target_compile_options(caldrith_lv2_ttl_fix PRIVATE -Wall -Wextra)

add_dependencies(Caldrith_LV2 caldrith_lv2_ttl_fix)
add_custom_command(TARGET Caldrith_LV2 POST_BUILD
  COMMAND caldrith_lv2_ttl_fix "$<TARGET_FILE_DIR:Caldrith_LV2>" "${CALDRITH_LV2_URI}"
  VERBATIM)
