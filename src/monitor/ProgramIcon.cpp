#include "monitor/ProgramIcon.h"

#include <QPixmap>

namespace vextrell {

QImage ProgramIconImage(int size) {
    for (std::size_t i = 0; i < kEmbeddedIconCount; ++i) {
        const EmbeddedIcon& icon = kEmbeddedIcons[i];
        // Over the compiled-in pixels: nothing is copied until someone paints on it.
        if (icon.size == size) return QImage(icon.pixels, size, size, size * 4, icon.format);
    }
    return {};
}

QIcon ProgramWindowIcon() {
    QIcon icon;
    for (std::size_t i = 0; i < kEmbeddedIconCount; ++i)
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(kEmbeddedIcons[i].size)));
    return icon;
}

} // namespace vextrell
