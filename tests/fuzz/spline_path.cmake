# The spline path reader (path texts of documents) and the evaluation of the path it makes.
pf_add_fuzz_target(spline_path
  SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/spline_path.cpp
  DEPS pf_signal
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/spline_path
  LABEL signal)
