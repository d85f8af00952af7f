# The WAVE header reader, the soundfile streams and the reopening of a file by the WAVE writer.
pf_add_fuzz_target(wav_reader
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/wav_reader.cpp
  DEPS pf_engine
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/wav_reader
  LABEL engine)
