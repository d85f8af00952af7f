# The paste of a clipboard text of contraptions.
pf_add_fuzz_target(clipboard_text
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/clipboard_text.cpp
  DEPS pf_patch pf_signal pf_platform
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/clipboard_text
  LABEL patch)
