// A Windows program built from the Windows implementations alone: linking it shows that
// each USER32 function they use resolves. Run on Windows, it also checks the answers
// about the desktop window and about a handle that names no window.
#include "TerminationSignals.h"
#include "WindowSystem.h"

int main()
{
    TerminationSignals::catchThem();
    const WindowSystem::Handle desktop = WindowSystem::rootWindow();
    const WindowSystem::Size size = WindowSystem::clientSize(desktop);
    const bool answersRight = WindowSystem::kind == WindowSystem::Kind::Windows &&
                              WindowSystem::exists(desktop) && size.width > 0 && size.height > 0 &&
                              !WindowSystem::exists(0) && WindowSystem::clientSize(0).width == 0;
    return answersRight && !TerminationSignals::arrived() ? 0 : 1;
}
