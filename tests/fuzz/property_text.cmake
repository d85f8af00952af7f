# The property, record and preset readers.
pf_add_fuzz_target(property_text
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/property_text.cpp
  DEPS pf_signal pf_platform
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/property_text
  LABEL signal)
