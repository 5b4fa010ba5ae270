// Allocations that the desktop libraries under Qt keep until the process ends (font
// configuration caches): not leaks of ours. LeakSanitizer asks the program for these.
extern "C" const char *__lsan_default_suppressions();
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libfreetype.so\n";
}
