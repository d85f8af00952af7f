# The WAVE header reader, the soundfile streams (with statistics and file faults from the input)
# and the WAVE writer, whose files are read back.
pf_add_fuzz_target(wav_reader
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/wav_reader.cpp
  DEPS pf_engine
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/wav_reader
  LABEL engine
  LINK_OPTIONS -Wl,--wrap=pread,--wrap=pwrite,--wrap=ftruncate)
