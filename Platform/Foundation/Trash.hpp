#pragma once
// The user's Trash as desktops share it (the freedesktop.org Trash layout): the home
// trash in $XDG_DATA_HOME/Trash, with each trashed item in "files" and a record of where it came
// from and when in "info/<name>.trashinfo", so file managers can show and restore it.

#include <filesystem>

#include "Platform/Foundation/Date.hpp"

namespace platform {

/// $XDG_DATA_HOME/Trash (default ~/.local/share/Trash).
std::filesystem::path homeTrashFolder();

/// Moves the file or folder at `item` (a symbolic link is moved itself, never followed) into the
/// home trash under a name no other trashed item has (the item's own name, else "name.2.ext",
/// "name.3.ext"…) and records its original absolute path and `when` (local time) beside it.
/// An item on another file system than the trash is copied there and then removed (regular
/// files only). Returns the item's path inside the trash. Throws FileError when the item is
/// missing or cannot be moved; nothing is left in the trash then.
std::filesystem::path moveToTrash(const std::filesystem::path& item, const Date& when = Date::now());

} // namespace platform
