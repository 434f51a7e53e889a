#pragma once

// Files built into the program (cmake/embed_file.cmake), so nothing is read at run time. Each
// array holds the file's bytes and one 0 after them.

#include <cstddef>

// The sheet's font, DejaVu Sans Mono Bold as fonts-dejavu-core has it.
extern const unsigned char kSheetFont[];
extern const std::size_t kSheetFontSize;

// The page's viewer, host/pictures/viewer.html.
extern const unsigned char kViewerPage[];
extern const std::size_t kViewerPageSize;
