// A library for the tests of the library service: built once beside the
// test program and once in a folder of its own.
extern "C" __declspec(dllexport) int zorvex_probe() { return 42; }
