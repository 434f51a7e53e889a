/* Another program's libpng16.dll as far as Windows can tell: the same file name, none of libpng's
   functions. The Windows host test puts it where Windows looks for a program's DLLs. */
__declspec(dllexport) int decoyLibpngMark(void)
{
    return 1;
}
