#pragma once
// The program's icon, on its windows, in the notification area and in the
// About box. Its pixels are compiled in (decoded from resources/icons when
// the program was built), so showing it reads no image file: an image reader
// would first load every image-format plugin installed, at start.

#include <QIcon>
#include <QImage>

#include <cstddef>

namespace vextrell {

// The icon at one of its sizes (16, 32, 64 and 128 pixels), as Qt decodes
// its PNG; null for another size.
QImage ProgramIconImage(int size);
// Every size of the icon, for the windows.
QIcon ProgramWindowIcon();

// One embedded size, smallest first: square, 32-bit pixels in `format`,
// lines without padding.
struct EmbeddedIcon {
    int size;
    QImage::Format format;
    const unsigned char* pixels;
};
extern const EmbeddedIcon kEmbeddedIcons[];
extern const std::size_t kEmbeddedIconCount;

} // namespace vextrell
