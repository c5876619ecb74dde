// The run of the screen saver: the screen-saver file finds the scene player next to itself
// or in the installation recorded in the registry, starts it without a switch and waits
// until it ends.
#pragma once

#include "ErrorMessage.h"
#include "Product.h"

#include <string>
#include <vector>

// The places the product's files are looked for, in this order: the folder of this
// program, the "AppPath" value, the "InstallLocation" of the two uninstall keys and the
// product folder under Program Files. The current folder is never one of them, so a file
// planted beside a document cannot be started in the player's place.
std::vector<std::string> GetProductFileCandidates(const char* fileName);

// The first candidate the file system knows (a folder of that name counts), else empty.
std::string FindProductFile(const char* fileName);

// The path up to and including its last backslash; empty without one.
std::string GetFolderOfPath(const std::string& path);

// Starts the player with its quoted path as the whole command line, in the folder named
// by "AppPath", else by the first uninstall key's "InstallLocation", else its own, and
// waits for it without a time limit. A missing player or a failed start is shown to the
// user through the message-box function; nothing is retried.
void LaunchScenePlayer(MessageBoxFunction pfnMessageBox = MessageBoxA);
