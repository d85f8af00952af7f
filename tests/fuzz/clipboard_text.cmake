# The paste of a clipboard text of contraptions, and the copy of what was pasted.
pf_add_fuzz_target(clipboard_text
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/clipboard_text.cpp ${CMAKE_CURRENT_SOURCE_DIR}/FuzzPatch.cpp
  DEPS pf_effects pf_sources pf_vst pf_engine pf_patch pf_signal pf_platform
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/clipboard_text
  LABEL patch
  DEFINITIONS PF_TEST_PLUGIN_DIR="${PF_TEST_PLUGIN_DIR}"
  LINK_OPTIONS -Wl,--wrap=open
  DEPENDS tp_gain tp_synth)
