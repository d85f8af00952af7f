# The controller-table reader (the "controllers:" lines of documents).
pf_add_fuzz_target(controller_text
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/controller_text.cpp
  DEPS pf_patch
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/controller_text
  LABEL patch)
