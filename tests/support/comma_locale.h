#pragma once
// Puts the process under a locale whose decimal mark is a comma, as a Swedish
// or German desktop does, and restores the "C" locale afterwards. The C
// library's locale comes from sv_SE.UTF-8 or de_DE.UTF-8; where neither is
// installed, sv_SE.UTF-8 is compiled from the system's locale sources into a
// folder of the test's own. The C++ global locale gets a comma numpunct too.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>

namespace orv::testing {

class CommaLocale {
 public:
  CommaLocale() {
    std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    for (const char* name : kNames) {
      if (std::setlocale(LC_ALL, name) != nullptr) break;
    }
#ifndef _WIN32
    if (!Active()) {
      // glibc reads LOCPATH at each setlocale.
      const auto folder = std::filesystem::temp_directory_path() / "orv-test-locales";
      const std::string command =
          "localedef -i sv_SE -f UTF-8 '" + folder.string() + "/sv_SE.UTF-8' >/dev/null 2>&1";
      std::filesystem::create_directories(folder);
      (void)std::system(command.c_str());
      ::setenv("LOCPATH", folder.c_str(), 1);
      std::setlocale(LC_ALL, "sv_SE.UTF-8");
    }
#endif
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // True when the C library's decimal mark is a comma.
  static bool Active() {
    return std::string(std::localeconv()->decimal_point) == ",";
  }

 private:
  struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  static constexpr const char* kNames[] = {"sv_SE.UTF-8", "sv_SE.utf8",          "de_DE.UTF-8",
                                           "de_DE.utf8",  "Swedish_Sweden.1252", "sv-SE"};
};

}  // namespace orv::testing
