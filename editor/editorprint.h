#pragma once

#include <functional>

class EditorWindow;
class QPrinter;
struct EditorDialogs;

// Printer Setup and Print of the editor share one printer, made when first
// needed so a start never waits for the printing system. Print keeps its
// layout in the PRINT section of the window's settings file, which is
// written with the rest at exit. printer: supplies that printer instead
// (tests print to a file).
void connectEditorPrinting(EditorWindow &window, EditorDialogs &dialogs,
                           std::function<QPrinter *()> printer = {});
