// Writes icon 128 into an icon theme folder: the scalable design as SVG and
// a PNG at every size of kIconSizes. Runs at build time.
#include "platform/qt/IconImage.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"

#include <QDir>
#include <QFile>

#include <cstdio>

// Looks up the icon resource, then renders one PNG per size and one SVG, each through the same
// helper that creates the folder before saving. The first failure ends the export with 1; a wrong
// argument count gives 2.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: veltrane-icon-export THEME-FOLDER ICON-NAME\n", stderr);
        return 2;
    }
    const QString theme = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const IconResource* icon = FindIconResource(IDR_MAINFRAME);
    if (icon == nullptr) return 1;

    // mkpath also succeeds for an existing folder, and save runs only after it has.
    auto write = [](const QString& folder, const QString& file, auto&& save) {
        if (!QDir().mkpath(folder) || !save(folder + '/' + file)) {
            std::fprintf(stderr, "veltrane-icon-export: cannot write %s/%s\n", qPrintable(folder), qPrintable(file));
            return false;
        }
        return true;
    };
    for (const int size : qthost::kIconSizes) {
        // %2 is replaced in both places, so size 48 gives THEME/48x48/apps.
        const QString folder = QString("%1/%2x%2/apps").arg(theme).arg(size);
        if (!write(folder, name + ".png",
                   [&](const QString& path) { return qthost::RenderIcon(*icon, size).save(path, "PNG"); }))
            return 1;
    }
    const bool svg = write(theme + "/scalable/apps", name + ".svg", [&](const QString& path) {
        QFile file(path);
        // write returns -1 on an error, and an empty SVG counts as a failure too.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(qthost::IconSvg(*icon).toUtf8()) > 0;
    });
    return svg ? 0 : 1;
}
