/*
 * Guesses a file's format from its name and builds the matching reader; the two steps are
 * separate, so a caller can pass a format the name does not suggest.
 */
#include "matrix/stream/ObservationSource.h"

#include "matrix/stream/NpySource.h"
#include "matrix/stream/TextSources.h"

#include <algorithm>
#include <cctype>

namespace stream {

FileFormat FormatOfName(const std::string& name)
{
    // Searching for either character keeps a directory's dot from counting: "run.csv/data" stops
    // at the slash and is Text, while "a.b.CSV" gives "csv".
    const std::size_t dot = name.find_last_of("./");
    if (dot == std::string::npos || name[dot] != '.') return FileFormat::Text;
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "npy") return FileFormat::Npy;
    if (extension == "csv") return FileFormat::Csv;
    return FileFormat::Text;
}

std::unique_ptr<ObservationSource> OpenObservations(const std::string& name, FileFormat format)
{
    switch (format) {
    case FileFormat::Npy: return std::make_unique<NpySource>(name);
    case FileFormat::Csv: return std::make_unique<CsvSource>(name);
    case FileFormat::Text: break;
    }
    return std::make_unique<TextFormSource>(name);
}

}  // namespace stream
