// The folder that holds the benchmark files of both kestrel and the viewer by default, and where
// their Open and Save dialogs start.
#pragma once

#include <functional>
#include <string>

// The folder's name; the default result directory is $HOME/Kestrel Files. A chosen directory
// whose path already names it (or its short form "Kestre~1", either case) is taken as it is.
inline constexpr const char* kKestrelFilesFolder = "Kestrel Files";
inline constexpr const char* kKestrelFilesShortName = "Kestre~1";

// True when the path already names the result folder ("Kestrel Files" or "Kestre~1", in any
// case).
bool NamesKestrelFiles(const std::string& path);
// The result folder within path: path itself when it names it, else path + "/" (none after a
// path that ends with one) + the folder's name.
std::string WithKestrelFiles(const std::string& path);

// The default result directory below base (the home directory, or the program's directory
// without one): the result folder within base, made when it does not exist (one level); base
// itself when it can neither be found nor made. `exists` and `make` test and make a directory.
std::string DefaultFilesDirectory(const std::string& base, const std::function<bool(const std::string&)>& exists,
                                  const std::function<bool(const std::string&)>& make);
// The same on this machine's file system with $HOME (or the program's directory).
std::string DefaultFilesDirectory();
// True when the working directory is the program's own folder: where the menu, the benchmark
// files' association and setup start an installed copy.
bool WorkingInProgramFolder();
// Where an Open or Save dialog starts: the chosen BMF directory when one is set; without one the
// working directory (empty: the dialog's own choice), except in the program's own folder, a
// hidden one for an installed copy that the uninstaller means to empty: there the default
// result directory.
std::string DialogStartFolder(const std::string& chosen);
