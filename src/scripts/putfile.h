#pragma once
// The file copy behind a script's PUT lines.

#include <string>

// Copies the source file to the target, each a local path or a UNC path
// (\\SERVER\VOLUME\dir\file). The source is opened for reading without
// sharing, then the target is created for reading and writing without
// sharing, replacing a file of that name; then as many bytes as the source
// holds at that moment are copied. True only when the target was created and
// the whole copy succeeded. A source that cannot be opened (missing, held by
// another open without sharing, not a regular file) gives false before the
// target is touched; a target that cannot be created gives false with nothing
// copied; a copy that fails halfway leaves the partly written target in place.
// Memory use does not grow with the file's size.
bool PutFile(const std::string& source, const std::string& target);
