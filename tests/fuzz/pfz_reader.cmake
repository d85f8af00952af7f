# The document reader and the converter of old documents.
pf_add_fuzz_target(pfz_reader
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/pfz_reader.cpp
  DEPS pf_patch pf_signal pf_platform
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/pfz_reader
  LABEL patch)
