#pragma once

#include "commanddispatch.h"

// Connects Printer Setup (the printer and its paper, nothing printed) and
// Print (the print layout dialog on the window's printer).
void connectPrintCommands(ViewerPrompts &prompts, ViewerDialogs &dialogs);
