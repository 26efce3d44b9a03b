// The private header of this OS's backend: the controls' structs, for code written once
// above both backends.
#pragma once

#ifdef _WIN32
#include "ui/win32/uipriv.h"
#else
#include "ui/gtk/uipriv.h"
#endif
