#pragma once
// Texts of the language library as Qt strings.
#include <QString>
#include <cstddef>

#include "core/language_library.h"

namespace orv::ui {

// Fetches a text by id. The library writes line breaks as CR LF; Qt wants
// LF alone, or a stray CR shows as a box in some fonts.
QString FetchText(const LanguageLibrary& library, int id, std::size_t capacity = 256);

// Splits a comma list such as "Delegate,Central" into its items.
QStringList SplitCommaList(const QString& text);

// A file-dialog filter "description|pattern|..." in Qt's form
// "description (pattern)". Patterns also match the lower-case spelling, since
// POSIX file names are case-sensitive and firmware files travel as *.bin too.
QStringList FileDialogFilters(const QString& filter);

}  // namespace orv::ui
