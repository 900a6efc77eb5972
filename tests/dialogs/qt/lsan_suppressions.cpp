// The font configuration library keeps a cache for the life of the process that the leak
// checker of the sanitizer builds reports at exit; it is none of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
