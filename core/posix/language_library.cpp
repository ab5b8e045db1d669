// Language libraries as shared objects that carry their string blocks as an
// exported data symbol; nothing of the library's code is called.
#include "core/language_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <span>

#include "core/install_layout.h"
#include "core/string_table_image.h"
#include "core/utf16.h"

namespace orv {
namespace {

class SharedObjectLibrary : public LanguageLibrary {
 public:
  SharedObjectLibrary(void* handle, StringTableImage image) : handle_(handle), image_(image) {}
  ~SharedObjectLibrary() override { dlclose(handle_); }
  SharedObjectLibrary(const SharedObjectLibrary&) = delete;
  SharedObjectLibrary& operator=(const SharedObjectLibrary&) = delete;

  std::string FetchText(int id, std::size_t capacity) const override {
    const std::u16string text = image_.Find(id);
    return Utf16ToUtf8(CutToCapacity(text, capacity));
  }

 private:
  void* handle_;
  StringTableImage image_;  // views the library's memory, so it must not outlive it
};

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string exe(path, static_cast<std::size_t>(length));
  return exe.substr(0, exe.find_last_of('/') + 1);
}

std::string LastDlError() {
  const char* message = dlerror();
  return message ? message : "unknown error";
}

// How many bytes behind the symbol belong to it: the symbol's own size where
// the loader tells it, else what the image's header claims.
std::size_t BytesBehind(const std::uint8_t* start) {
  Dl_info info;
  void* symbol = nullptr;
  if (dladdr1(start, &info, &symbol, RTLD_DL_SYMENT) && symbol)
    return static_cast<const ElfW(Sym)*>(symbol)->st_size;
  return StringTableImage::DeclaredSize({start, kStringTableHeaderBytes});
}

}  // namespace

std::string LanguageLibraryFileName(std::string_view baseName) {
  return std::string(baseName) + ".so";
}

Result<std::unique_ptr<LanguageLibrary>> LoadLanguageLibrary(std::string_view fileName) {
  const std::string name(fileName);
  std::string path = name;
  if (name.find('/') == std::string::npos) {
    // As on Windows, the program's own folder first (the build's), then the
    // libraries' folder of an installed program; a file found there but not
    // loadable is the answer, not a reason to look further.
    const std::string folder = ProgramFolder();
    for (const std::string& candidate :
         {folder, folder + install_layout::kLanguageFolder + "/"}) {
      if (!folder.empty() && access((candidate + name).c_str(), F_OK) == 0) {
        path = candidate + name;
        break;
      }
    }
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Error{"cannot load " + name + ": " + LastDlError()};

  const auto* start = static_cast<const std::uint8_t*>(dlsym(handle, kStringTableSymbol));
  if (!start) {
    dlclose(handle);
    return Error{name + " is not a language library (it has no " + kStringTableSymbol + ")"};
  }
  auto image = StringTableImage::Open({start, BytesBehind(start)});
  if (!image) {
    dlclose(handle);
    return Error{name + ": " + image.error().message};
  }
  return std::unique_ptr<LanguageLibrary>(new SharedObjectLibrary(handle, *image));
}

}  // namespace orv
