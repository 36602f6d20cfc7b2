// Nothing of its own: the target it belongs to, lumivard_test_headers, compiles the headers that
// every test program includes once, for all of them (tests/CMakeLists.txt).
