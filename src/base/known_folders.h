#pragma once

#include <QString>

namespace ostinel::known_folders {

// The platform folders the program keeps its working files in. Paths never end in '/';
// callers append "/" and a name.
QString temporary();
QString documents();           // may not exist yet: whoever writes there creates it
QString applicationSupport();  // created (with its parents) on first use
// Our own sub-folder of the application's cache folder, where decodes of compressed files
// are kept while they play; whoever writes there creates it.
QString decodeCache();
// Beside it: the waveform peaks of the files the program showed, kept between runs so that
// a file seen before draws at once; whoever writes there creates it.
QString peakCache();

// Sends them all into sub-folders of `root` (tests use a temporary folder, so they never
// touch the user's real folders). An empty root restores the platform folders.
void redirectForTests(const QString& root);

}  // namespace ostinel::known_folders
