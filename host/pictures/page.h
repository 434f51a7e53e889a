#pragma once

// The page check writes: one HTML file that any browser opens from disk, with nothing outside
// it. The viewer (viewer.html, built into the program) renders check's document, embedded in
// it as data, with text nodes only, so names in it are shown and never run.

#include <string>

// checkJson (check's document with its pictures member, as JSON text) made safe to stand in
// the page's script element: each "</" becomes "<\/" and each "<!--" "\u003c!--", JSON's own
// escapes, so the element cannot end early and the text parses to the same document.
std::string jsonForScriptElement(const std::string& checkJson);

// The whole page: the viewer with checkJson embedded.
std::string pageWith(const std::string& checkJson);
