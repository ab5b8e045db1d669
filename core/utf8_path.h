#pragma once
// Paths given as text are UTF-8 on every platform: the settings store, the
// window and orvload's arguments all hold them so. A std::filesystem::path
// made from a narrow string would take the system's ANSI code page on
// Windows instead, and a folder named "Hämtade filer" would not be found.
#include <filesystem>
#include <string>
#include <string_view>

namespace orv {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace orv
