// The PCX-aware picture control and what the registration gives every picture control.
#include <gtest/gtest.h>

#include "MImage.h"
#include "PcxFixture.h"
#include "Pcxctrl.h"

using namespace pcxtest;

namespace {

TEST(MImage, IsAPictureControlThatShowsPcxFiles) {
    QWidget window;
    TMImage image(&window);
    EXPECT_EQ(image.parentWidget(), &window);
    EXPECT_EQ(image.Picture()->GetGraphic(), nullptr);  // no picture until one is loaded
    image.SetStretch(true);
    image.resize(64, 40);
    image.Picture()->LoadFromFile(Data("pcx/kimg_indexed8.pcx"));
    auto* pcx = dynamic_cast<TPCXBitmap*>(image.Picture()->GetGraphic());
    ASSERT_NE(pcx, nullptr);
    EXPECT_EQ(image.Picture()->GetWidth(), 32);
    // Drawn stretched over the whole control: its corners show the picture's corners.
    window.show();
    const QImage shown = image.grab().toImage();
    const QImage& pixels = pcx->Image();
    EXPECT_EQ(shown.pixel(0, 0), pixels.pixel(0, 0));
    EXPECT_EQ(shown.pixel(63, 39), pixels.pixel(31, 31));
}

TEST(MImage, AnyPictureControlLoadsPcxFiles) {
    TImage image;
    image.Picture()->LoadFromFile(Data("pcx/kimg_16color_1bit4planes.pcx"));
    EXPECT_EQ(image.Picture()->GetWidth(), 200);
    EXPECT_EQ(image.Picture()->GetHeight(), 168);
}

}  // namespace
