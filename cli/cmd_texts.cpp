// orvload texts LIBRARY: prints a language library's table the way its
// source is written, for translators to review.
#include <iostream>

#include "cli/commands.h"
#include "core/language_library.h"
#include "core/string_source.h"

namespace orv::cli {
namespace {

constexpr std::size_t kWholeText = 0x10000;  // UTF-16 units: the longest entry plus terminator

bool IsFileName(const std::string& name) {
  return name.find_first_of("/\\") != std::string::npos ||
         name.ends_with(LanguageLibraryFileName(""));
}

int PrintTexts(const std::string& library) {
  const std::string fileName = IsFileName(library) ? library : LanguageLibraryFileName(library);
  auto loaded = LoadLanguageLibrary(fileName);
  if (!loaded) {
    std::cerr << "orvload texts: " << loaded.error().message << "\n";
    return 1;
  }
  for (int id = 0; id <= kLargestTextId; ++id) {
    const std::string text = (*loaded)->FetchText(id, kWholeText);
    if (!text.empty()) std::cout << id << '\t' << EscapeText(text) << '\n';
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}

}  // namespace

void AddTextsCommand(CLI::App& root, Invocation& run) {
  auto* command =
      root.add_subcommand("texts", "Print a language library's texts, one id<TAB>text line per id");
  auto library = std::make_shared<std::string>();
  command
      ->add_option("library", *library,
                   "a language (english, swedish) or the path of a library file")
      ->required();
  command->callback([library, &run] { run.exitStatus = PrintTexts(*library); });
}

}  // namespace orv::cli
