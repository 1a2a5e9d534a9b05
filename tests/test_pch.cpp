// The owner of the test executables' precompiled header (tests/CMakeLists.txt); no code.
