#pragma once

#include "libraryversions.h"

// The library the thumbs.db reader opens compound files with, for the about box.
LibraryVersion thumbsDbLibraryVersion();
