# The document reader and writer, the converter of old documents and the block step of a loaded
# patch of every built-in type and two test plug-ins.
pf_add_fuzz_target(pfz_reader
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/pfz_reader.cpp ${CMAKE_CURRENT_SOURCE_DIR}/FuzzPatch.cpp
  DEPS pf_effects pf_sources pf_vst pf_engine pf_patch pf_signal pf_platform
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/pfz_reader
  LABEL patch
  DEFINITIONS PF_TEST_PLUGIN_DIR="${PF_TEST_PLUGIN_DIR}"
  LINK_OPTIONS -Wl,--wrap=open
  DEPENDS tp_gain tp_synth)
