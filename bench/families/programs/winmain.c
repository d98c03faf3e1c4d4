/* A GUI program of its own WinMain: asks a question in a message box. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show)
{
    (void)instance; (void)previous; (void)show;
    char text[256];
    wsprintfA(text, "Command line: %s\nKeep it?", line && *line ? line : "(none)");
    int answer = MessageBoxA(NULL, text, "Question", MB_YESNO | MB_ICONQUESTION);
    return answer == IDYES ? 0 : 1;
}
