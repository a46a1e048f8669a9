// The program's icon, compiled in, shows exactly what its PNG files decode
// to, as the program used to read them: every size of the window icon in
// every mode, the notification area's image and the About box's picture.

#include "MainFixture.h"
#include "monitor/ProgramIcon.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>

#include <string>
#include <vector>

namespace {

QString Png(int size) { return QStringLiteral(VEXTRELL_ICON_DIR "/vextrell-%1.png").arg(size); }

const std::vector<int> kSizes = {16, 32, 64, 128};

TEST(ProgramIcon, EachSizeIsItsPngAsDecoded) {
    for (const int size : kSizes) {
        SCOPED_TRACE(size);
        const QImage decoded(Png(size));
        ASSERT_FALSE(decoded.isNull());
        const QImage embedded = vextrell::ProgramIconImage(size);
        EXPECT_EQ(embedded.format(), decoded.format());
        EXPECT_EQ(embedded, decoded);
    }
    EXPECT_TRUE(vextrell::ProgramIconImage(48).isNull());
}

TEST(ProgramIcon, TheWindowIconDrawsAsTheIconOfTheFilesDid) {
    QIcon files;
    for (const int size : kSizes) files.addFile(Png(size));
    const QIcon shown = vextrell::ProgramWindowIcon();
    EXPECT_EQ(shown.availableSizes(), files.availableSizes());
    for (const int size : {8, 12, 16, 20, 22, 24, 32, 40, 48, 64, 96, 128, 256})
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
            SCOPED_TRACE(::testing::Message() << size << " px, mode " << mode);
            EXPECT_EQ(shown.actualSize(QSize(size, size), mode), files.actualSize(QSize(size, size), mode));
            EXPECT_EQ(shown.pixmap(size, mode).toImage(), files.pixmap(size, mode).toImage());
        }
}

class ProgramIconShown : public vtest::MainWindowTest {};

TEST_F(ProgramIconShown, InTheNotificationAreaAndTheAboutBox) {
    create();
    EXPECT_EQ(form->TrayIcon1->Icon()->Image(), QImage(Png(32)));
    const auto* picture = about->findChild<QLabel*>(QStringLiteral("ProgramIcon"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixmap().toImage(), QPixmap(Png(64)).toImage());
}

} // namespace
