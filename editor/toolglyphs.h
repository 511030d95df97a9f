#pragma once

#include "editorcommands.h"

#include <QCursor>
#include <QIcon>

// The pictures of the tool box buttons and the pointers of the tools that
// have one of their own (circle select, magic select, set transparent, zoom),
// drawn in code so the editor needs no image files.
QIcon toolIcon(EditorTool tool);
// The pointer over the picture while the tool is chosen.
QCursor toolCursor(EditorTool tool);
