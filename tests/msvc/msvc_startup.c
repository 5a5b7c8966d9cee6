/* What MSVC's C runtime gives a program before main, which this machine
 * lacks: the entry point that lld-link looks for in a console program, the
 * arguments from msvcrt.dll, and the symbol that marks floating-point use. */
__declspec(dllimport) int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int expand, void* startup);
__declspec(dllimport) void __cdecl exit(int status);

int main(int argc, char** argv);

int _fltused = 0x9875;

void __cdecl mainCRTStartup(void) {
  int argc = 0;
  char** argv = 0;
  char** env = 0;
  int startup[1] = {0}; /* _startupinfo: the new mode */
  __getmainargs(&argc, &argv, &env, 0, startup);
  exit(main(argc, argv));
}
